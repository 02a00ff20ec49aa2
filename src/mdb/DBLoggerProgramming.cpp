// The programming commands: tax rates (7, 36, 38), payment methods (71, 73),
// non-fiscal totalizers (40) and management report types (82). Each appends
// definition rows (Aliquotas, MeiosPgto, OperacoesNF, TiposRelGerenciais)
// and then an event row. Definitions are never edited: the readers take the
// newest row of a code.
//
// Commands (bytes counted from ESC):
//   7   bytes 2..5 the rate (four digits, hundredths of a percent), byte 6
//       the kind (odd: ISSQN 'S', even: ICMS 'T'); the rate is the state's
//       last programmed one
//   36  byte 2 the number of rates n (a byte), n rates of four digits from
//       byte 3; the kinds stay those of the state
//   38  one byte per programmed rate from byte 2, odd for ISSQN
//   40  bytes 2..3 the totalizer number 01..28, the name from byte 4
//   71  the method's name in bytes 2..17
//   73  the methods from 02 on: 17 bytes each (name and a flag byte, odd for
//       linked vouchers) when the parameters are a multiple of 17, else 16
//       bytes each (name only, vouchers allowed)
//   82  bytes 2..3 the report type number 02..30, the name from byte 4
// The names of 40, 71 and 82 are taken from the state, where the command
// has put them.
#include <cstdio>
#include <cstring>

#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr char kEmpty[] = "(vazio)";
constexpr std::size_t kMethodName = 16;
constexpr std::size_t kLongDescription = 17;
constexpr std::size_t kShortDescription = 16;
constexpr u16 kDescribedMethods = kPaymentMethodSlots - 1;  // methods 02..20

u8 RateCount(const EcfState& state) {
  return state.GetRateCount() < kTaxRateSlots ? state.GetRateCount() : static_cast<u8>(kTaxRateSlots);
}


// Appends the rows that rows(rs) adds (each AddNew, fields, Update) when the
// Aliquotas or MeiosPgto set can be updated; says whether it could.
template <class Rows>
bool AppendRows(CDaoDatabase* db, const char* table, Rows&& rows) {
  CDaoRecordset rs(db);
  rs.Open(dbOpenDynaset, std::string("SELECT TOP 1 * FROM ") + table, dbAppendOnly);
  const bool updatable = rs.CanUpdate();
  if (updatable) rows(rs);
  rs.Close();
  return updatable;
}

void AddRate(CDaoRecordset& rs, u8 kind, u16 rate, u8 index) {
  rs.AddNew();
  rs.SetFieldValue("Tipo", Byte(kind));
  rs.SetFieldValue("Aliquota", COleVariant(RateText(rate)));
  rs.SetFieldValue("Indice", Byte(index));
  rs.Update();
}

void AddMethod(CDaoRecordset& rs, unsigned number, const std::string& name, bool linked) {
  rs.AddNew();
  rs.SetFieldValue("Tipo", COleVariant(TwoDigits(number)));
  SetText(rs, "Descricao", name);
  rs.SetFieldValue("TEF", COleVariant::Boolean(linked));
  rs.Update();
}

bool IsOdd(u8 byte) { return (byte & 1u) != 0; }

}  // namespace

bool CDBLogger::LogTaxRateProgramming(CommandRecord* record, EcfState* state) {
  const u16 rate = ParseDecimalDigits(record->command + 2, 4);
  u8 kind = IsOdd(record->command[6]) ? 'S' : 'T';
  std::string text = RateText(rate);
  bool added = false;
  if (!TAVI_DAO_GUARD([&] {
        added = AppendRows(Database(), "Aliquotas", [&](CDaoRecordset& rs) {
          // The rate just programmed is the state's last one.
          AddRate(rs, kind, rate, static_cast<u8>(state->GetRateCount() - 1));
        });
        return true;
      })) {
    return false;
  }
  if (!added) {
    kind = ' ';
    text = kEmpty;
  }
  char event[32];
  std::snprintf(event, sizeof event, "Programado totalizador %c", kind);
  return LogConfigurationEvent(record, state, event, std::string("Al\xEDquota: ") + static_cast<char>(kind) + text);
}

bool CDBLogger::LogTaxSituationChange(CommandRecord* record, EcfState* state) {
  const u8 n = record->command[2];
  // A printer holds 16 rates: a larger count names rates that are not there.
  const u8 rows = n < kTaxRateSlots ? n : static_cast<u8>(kTaxRateSlots);
  if (!TAVI_DAO_GUARD([&] {
        AppendRows(Database(), "Aliquotas", [&](CDaoRecordset& rs) {
          for (u8 i = 0; i < rows; ++i) {
            AddRate(rs, state->GetTaxKind(i) != 0 ? 'S' : 'T', ParseDecimalDigits(record->command + 3 + 4 * i, 4), i);
          }
        });
        return true;
      })) {
    return false;
  }
  char details[48];
  std::snprintf(details, sizeof details, "%d al\xEDquotas substitu\xED" "das", n);
  return LogConfigurationEvent(record, state, "Troca de situa\xE7\xE3o tribut\xE1ria", details);
}

bool CDBLogger::LogIssqnLink(CommandRecord* record, EcfState* state) {
  if (!TAVI_DAO_GUARD([&] {
        AppendRows(Database(), "Aliquotas", [&](CDaoRecordset& rs) {
          for (u8 i = 0; i < RateCount(*state); ++i) {
            AddRate(rs, IsOdd(record->command[2 + i]) ? 'S' : 'T', state->GetTaxRate(i), i);
          }
        });
        return true;
      })) {
    return false;
  }
  return LogConfigurationEvent(record, state, "Novas vincula\xE7\xF5" "es ao ISSQN", kEmpty);
}

bool CDBLogger::LogPaymentMethodProgramming(CommandRecord* record, EcfState* state) {
  const std::string name = CommandText(*record, 2, kMethodName);
  // The entry that carries the command's name. A free entry or none at all
  // (a command the printer refused) describes nothing.
  u16 found = kPaymentMethodSlots;
  for (u16 i = 0; i < kPaymentMethodSlots; ++i) {
    const PaymentMethodEntry& m = state->paymentMethods[i];
    if (m.name[0] == 0) break;
    if (std::strncmp(m.name, name.c_str(), kMethodName) == 0) {
      found = i;
      break;
    }
  }
  unsigned number = 0;
  std::string text = kEmpty;
  bool linked = false;
  if (!TAVI_DAO_GUARD([&] {
        if (found == kPaymentMethodSlots) return true;
        const PaymentMethodEntry& m = state->paymentMethods[found];
        const std::string described = OemToAnsi(FieldText(reinterpret_cast<const u8*>(m.name), kMethodName));
        if (AppendRows(Database(), "MeiosPgto",
                       [&](CDaoRecordset& rs) { AddMethod(rs, found + 1u, described, m.linked != 0); })) {
          number = found + 1u;
          text = described;
          linked = m.linked != 0;
        }
        return true;
      })) {
    return false;
  }
  char head[16];
  std::snprintf(head, sizeof head, "%02u - ", number);
  return LogConfigurationEvent(record, state, "Programada forma de pagamento",
                               head + text + "\nTEF? " + (linked ? 'S' : 'N'));
}

bool CDBLogger::LogPaymentMethodDescriptions(CommandRecord* record, EcfState* state) {
  const std::size_t length = record->length < CommandRecord::kCommandCapacity ? record->length
                                                                              : CommandRecord::kCommandCapacity;
  const std::size_t p = length > 2 ? length - 2 : 0;
  const bool withFlags = p % kLongDescription == 0;
  const std::size_t size = withFlags ? kLongDescription : kShortDescription;
  // The printer has methods 02 to 20 to describe.
  std::size_t count = p / size;
  if (count > kDescribedMethods) count = kDescribedMethods;
  if (!TAVI_DAO_GUARD([&] {
        AppendRows(Database(), "MeiosPgto", [&](CDaoRecordset& rs) {
          for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = 2 + size * k;
            const bool linked = withFlags ? IsOdd(record->command[at + kMethodName]) : true;
            AddMethod(rs, static_cast<unsigned>(k + 2), CommandOemText(*record, at, kMethodName), linked);
          }
        });
        return true;
      })) {
    return false;
  }
  return LogConfigurationEvent(record, state, "Nova programa\xE7\xE3o das formas de pagamento", kEmpty);
}

bool CDBLogger::LogNonFiscalTotalizerProgramming(CommandRecord* record, EcfState* state) {
  const u8 index = static_cast<u8>(ParseTwoDigits(reinterpret_cast<const char*>(record->command + 2)) - 1);
  const char* stored = index < kNonFiscalTotalizers ? state->nonFiscalTotalizerNames[index] : nullptr;
  return LogProgrammedName(record, state, index, stored, sizeof state->nonFiscalTotalizerNames[0], "OperacoesNF",
                           "Descricao", "Programado totalizador NF");
}

bool CDBLogger::LogReportTypeProgramming(CommandRecord* record, EcfState* state) {
  const u8 index = static_cast<u8>(ParseTwoDigits(reinterpret_cast<const char*>(record->command + 2)) - 1);
  const char* stored = index < kManagementReportSlots ? state->managementReportNames[index] : nullptr;
  return LogProgrammedName(record, state, index, stored, sizeof state->managementReportNames[0],
                           "TiposRelGerenciais", "Nome", "Programado relat\xF3rio");
}

bool CDBLogger::LogProgrammedName(const CommandRecord* record, EcfState* state, u8 index, const char* stored,
                                  std::size_t width, const char* table, const char* field, const char* event) {
  std::string name = kEmpty;
  if (stored != nullptr &&
      !TAVI_DAO_GUARD([&] {
        const std::string text = OemToAnsi(FieldText(reinterpret_cast<const u8*>(stored), width));
        Append(appenders_, Database(), table, [&](CDaoRecordset& row) {
          row.SetFieldValue("Tipo", COleVariant(TwoDigits(index + 1u)));
          SetText(row, field, text);
          name = text;
        });
        return true;
      })) {
    return false;
  }
  char head[16];
  std::snprintf(head, sizeof head, "%02u - ", index + 1u);
  return LogConfigurationEvent(record, state, event, head + name);
}
