// The report header and the configuration rows that it shares with the
// configuration commands.
//
// ProcessHeader writes, in one transaction of its own, the configuration of
// the printer whose tape follows as the state holds it when the walk begins
// a section (before the first one, and again when the printer's serial
// number changes): its identity (IdentidadeECF), its store and ECF numbers
// (SeqLojaECF), its taxpayer (Contribuintes), its cliché (Cliches), its
// currency (MoedaCorrente), and the payment methods, tax rates, non-fiscal
// totalizers and management report types programmed in it. The rows of the
// commands replayed afterwards refer to these: a payment finds its method,
// an item its rate. Every call appends new rows; the newest row of a code is
// the one in force.
//
// The commands 1 (currency), 3 (cliché), 4 (taxpayer) and 17 (store and
// ECF) write the same rows through the same writers and then an event row;
// the header calls the writers without a record, and no event row is
// written then. The cliché, store/ECF and taxpayer writers make their new
// row the logger's current one, which the Documentos rows carry.
//
// The taxpayer comes from the fiscal memory (the last taxpayer record that
// the counter head names) unless the walk has found the fiscal memory
// missing or another printer's (g_MfUnavailable): then from the
// identification block of the state.
#include <cstdio>
#include <cstring>

#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/CommandRecord.h"
#include "format/ModuleGlobals.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "dao/DaoDatabase.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr std::size_t kPaymentNameWidth = sizeof(PaymentMethodEntry::name);
constexpr std::size_t kTotalizerNameWidth = sizeof(EcfState::nonFiscalTotalizerNames[0]);
constexpr std::size_t kReportNameWidth = sizeof(EcfState::managementReportNames[0]);


std::string OemField(const char* bytes, std::size_t width) {
  return OemToAnsi(FieldText(reinterpret_cast<const u8*>(bytes), width));
}


// Appends the rows of a table of count entries: row(i, rs) adds the row of
// entry i (AddNew and its fields) and says whether it did; each row added
// is updated at once. A set that cannot be updated gets no rows.
template <class Row>
void AppendEach(CDaoDatabase* db, const char* table, u16 count, Row&& row) {
  CDaoRecordset rs(db);
  rs.Open(dbOpenDynaset, std::string("SELECT TOP 1 * FROM ") + table, dbAppendOnly);
  if (rs.CanUpdate()) {
    for (u16 i = 0; i < count; ++i) {
      if (row(i, rs)) rs.Update();
    }
  }
  rs.Close();
}

// The six taxpayer texts of a Contribuintes row.
struct TaxpayerTexts {
  std::string cnpj, ie, im, codeWord, printerKind, uf;
};

TaxpayerTexts FromFields(const char* cnpj, const char* ie, const char* im, const char* codeWord, u8 printerKind,
                         const char* uf) {
  auto text = [](const char* p, std::size_t width) { return FieldText(reinterpret_cast<const u8*>(p), width); };
  return {text(cnpj, 20), text(ie, 20), text(im, 20), text(codeWord, 10), FieldText(&printerKind, 1), text(uf, 2)};
}

}  // namespace

bool CDBLogger::LogConfigurationEvent(const CommandRecord* record, EcfState* state, const std::string& event,
                                      const std::string& details) {
  if (record == nullptr) return true;
  const EcfTime start = StartOf(*record);
  return WriteEventRow(&start, static_cast<long>(state->GetCoo()), event, details);
}

bool CDBLogger::ProcessHeader(EcfState* state) {
  CDaoWorkspace* workspace = Database()->m_pWorkspace;
  if (!TAVI_DAO_GUARD([&] {
        workspace->BeginTrans();
        return true;
      })) {
    return false;
  }
  // The keys name rows of this transaction: a rollback takes them back.
  const std::int32_t keys[] = {storeEcfKey, taxpayerKey, clicheKey};
  bool ok = WriteIdentityRow(state) && LogStoreEcfProgramming(nullptr, state) && LogUserChange(nullptr, state) &&
            LogCliche(nullptr, state) && LogCurrencyChange(nullptr, state);
  if (ok) {
    ok = TAVI_DAO_GUARD([&] {
      CDaoDatabase* db = Database();
      // Method 01 is the cash row of the schema.
      AppendEach(db, "MeiosPgto", kPaymentMethodSlots, [&](u16 i, CDaoRecordset& rs) {
        const PaymentMethodEntry& m = state->paymentMethods[i];
        if (i == 0 || m.name[0] == 0) return false;
        rs.AddNew();
        rs.SetFieldValue("Tipo", COleVariant(TwoDigits(i + 1u)));
        SetText(rs, "Descricao", OemField(m.name, kPaymentNameWidth));
        rs.SetFieldValue("TEF", COleVariant::Boolean(m.linked != 0));
        return true;
      });
      AppendEach(db, "Aliquotas", kTaxRateSlots, [&](u16 i, CDaoRecordset& rs) {
        if (state->taxRates[i].rate == 0) return false;
        rs.AddNew();
        rs.SetFieldValue("Tipo", Byte(state->taxRates[i].issqn != 0 ? 'S' : 'T'));
        rs.SetFieldValue("Aliquota", COleVariant(RateText(state->taxRates[i].rate)));
        rs.SetFieldValue("Indice", Byte(static_cast<u8>(i)));
        return true;
      });
      // Sangria and Suprimento are rows of the schema.
      AppendEach(db, "OperacoesNF", kNonFiscalTotalizers, [&](u16 i, CDaoRecordset& rs) {
        const char* name = state->nonFiscalTotalizerNames[i];
        if (name[0] == 0) return false;
        rs.AddNew();
        rs.SetFieldValue("Tipo", COleVariant(TwoDigits(i + 1u)));
        SetText(rs, "Descricao", OemField(name, kTotalizerNameWidth));
        return true;
      });
      // Type 01, the general report, is a row of the schema.
      AppendEach(db, "TiposRelGerenciais", kManagementReportSlots, [&](u16 i, CDaoRecordset& rs) {
        const char* name = state->managementReportNames[i];
        if (i == 0 || name[0] == 0) return false;
        rs.AddNew();
        rs.SetFieldValue("Tipo", COleVariant(TwoDigits(i + 1u)));
        SetText(rs, "Nome", OemField(name, kReportNameWidth));
        return true;
      });
      workspace->CommitTrans();
      return true;
    });
  }
  if (!ok) {
    if (workspace->InTransaction()) {
      TAVI_DAO_GUARD([&] {
        workspace->Rollback();
        return true;
      });
    }
    storeEcfKey = keys[0];
    taxpayerKey = keys[1];
    clicheKey = keys[2];
  }
  return ok;
}

bool CDBLogger::WriteIdentityRow(EcfState* state) {
  const EcfIdentification& id = state->identification;
  const std::string serial = FieldText(reinterpret_cast<const u8*>(id.serialNumber), sizeof id.serialNumber);
  if (serial.empty()) return false;
  return TAVI_DAO_GUARD([&] {
    Append(appenders_, Database(), "IdentidadeECF", [&](CDaoRecordset& row) {
      row.SetFieldValue("IDNumSerie", COleVariant(serial));
      SetText(row, "Marca", OemField(id.brand, sizeof id.brand));
      SetText(row, "Modelo", OemField(id.model, sizeof id.model));
      SetText(row, "Tipo", OemField(id.ecfType, sizeof id.ecfType));
    });
    return true;
  });
}

bool CDBLogger::LogCurrencyChange(CommandRecord* record, EcfState* state) {
  const char* symbol = state->identification.currencySymbol;
  const bool written = TAVI_DAO_GUARD([&] {
    Append(appenders_, Database(), "MoedaCorrente", [&](CDaoRecordset& row) {
      SetText(row, "Simbolo", FieldText(reinterpret_cast<const u8*>(symbol), 2));
    });
    return true;
  });
  if (!written) return false;
  // A zero byte of the symbol ends the details there.
  char details[32];
  std::snprintf(details, sizeof details, "Moeda corrente: %c%c$", symbol[0], symbol[1]);
  return LogConfigurationEvent(record, state, "Altera\xE7\xE3o da moeda", std::string(details));
}

bool CDBLogger::LogCliche(CommandRecord* record, EcfState* state) {
  const std::string text = OemField(state->clicheText, sizeof state->clicheText);
  const std::int32_t before = clicheKey;
  bool added = false;
  const bool written = TAVI_DAO_GUARD([&] {
    AppendKeyed(Database(), "SELECT TOP 1 * FROM Cliches ORDER BY IDCodCliche DESC", "IDCodCliche", &clicheKey,
                  [&](CDaoRecordset& row) {
                    SetText(row, "Texto", text);
                    added = true;
                  });
    return true;
  });
  if (!written) {
    clicheKey = before;
    return false;
  }
  if (LogConfigurationEvent(record, state, "Clich\xEA", added ? text : std::string("(vazio)"))) return true;
  clicheKey = before;
  return false;
}

bool CDBLogger::LogStoreEcfProgramming(CommandRecord* record, EcfState* state) {
  const std::int32_t before = storeEcfKey;
  const bool written = TAVI_DAO_GUARD([&] {
    AppendKeyed(Database(), "SELECT TOP 1 * FROM SeqLojaECF ORDER BY IDCodECFLoja DESC", "IDCodECFLoja",
                  &storeEcfKey, [&](CDaoRecordset& row) {
                    row.SetFieldValue("Sequencial", Integer(state->ecfNumber));
                    row.SetFieldValue("Loja", Integer(state->storeNumber));
                  });
    return true;
  });
  if (!written) {
    storeEcfKey = before;
    return false;
  }
  char details[48];
  std::snprintf(details, sizeof details, "Loja: %04u; ECF: %03u", static_cast<unsigned>(state->storeNumber),
                static_cast<unsigned>(state->ecfNumber));
  if (LogConfigurationEvent(record, state, "Programa\xE7\xE3o de loja e caixa (ECF)", details)) return true;
  storeEcfKey = before;
  return false;
}

bool CDBLogger::LogUserChange(CommandRecord* record, EcfState* state) {
  const EcfIdentification& id = state->identification;
  TaxpayerTexts t;
  if (g_MfUnavailable) {
    t = FromFields(id.cnpj, id.ie, id.im, id.codeWord, id.printerKind, id.taxpayerUf);
  } else {
    MfRecord r;
    const u32 status = g_MfEmulationContext.mf.ReadReducaoZ(&r, id.GetLastTaxpayerRecordIndex());
    if (status == kMfBad) return false;
    // An empty slot (no registration yet) gives empty texts.
    if (status == kMfRead) {
      const MfUserPayload& u = r.user;
      t = FromFields(u.cnpj, u.ie, u.im, u.codeWord, u.printerKind, u.uf);
    }
  }
  const std::int32_t before = taxpayerKey;
  bool added = false;
  const bool written = TAVI_DAO_GUARD([&] {
    AppendKeyed(Database(), "SELECT TOP 1 * FROM Contribuintes ORDER BY IDCodContribuinte DESC",
                  "IDCodContribuinte", &taxpayerKey, [&](CDaoRecordset& row) {
                    SetText(row, "CNPJ", t.cnpj);
                    SetText(row, "InscEstadual", t.ie);
                    SetText(row, "InscMunicipal", t.im);
                    SetText(row, "CodificacaoGT", t.codeWord);
                    SetText(row, "TipoImpressora", t.printerKind);
                    SetText(row, "UF", t.uf);
                    added = true;
                  });
    return true;
  });
  if (!written) {
    taxpayerKey = before;
    return false;
  }
  if (!added) t = TaxpayerTexts();
  const std::string details = "CNPJ: " + t.cnpj + "\nIE: " + t.ie + "\nIM: " + t.im +
                              "\nCodifica\xE7\xE3o GT: " + t.codeWord + "\nTipo (CF/BP): " + t.printerKind +
                              "\nUF: " + t.uf;
  if (LogConfigurationEvent(record, state, "Altera\xE7\xE3o de usu\xE1rio", details)) return true;
  taxpayerKey = before;
  return false;
}
