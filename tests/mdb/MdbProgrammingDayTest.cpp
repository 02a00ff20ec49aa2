// Scripted days run live on the emulated printer, recorded into a dump and
// written into a report database: the header's configuration rows, the rows
// of the programming commands met on the tape, and a fiscal-memory reading
// with its Z reductions and sums, against what the live printer booked.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/ShopScript.h"
#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"
#include "tavidrel.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr char kScript[] = R"(
day 01/03/2024
07:50:00 taxrate 1200 ICMS
07:51:00 taxrate 0500 ISSQN
07:52:00 payment-method "Cartao Debito" linked
07:53:00 nonfiscal-totalizer 03 "Crediario"
07:54:00 report-name 04 "Conferencia"
08:00:00 open
08:00:10 sell 7891234567890 "ARROZ 5KG" 05 1 22.90
08:00:20 sell 7894900011517 "SERVICO" 06 2 10.00
08:00:25 subtotal
08:00:28 total
08:00:30 pay 04 42.90
08:00:40 close
22:00:00 z
day 02/03/2024
08:00:00 open
08:00:10 sell 7891234567890 "ARROZ 5KG" 05 2 22.90
08:00:25 subtotal
08:00:28 total
08:00:30 pay 01 50.00
08:00:40 close
22:00:00 z
day 03/03/2024
07:00:00 raw 0x08 000001000002I
07:10:00 raw 0x08 010324310324i
)";

// What a Z reduction booked: its CRZ and COO and the grand total after it.
struct Reduction {
  u16 crz;
  u32 coo;
  Int96 grandTotal;
};

class MdbProgrammingDay : public testsupport::InTempDirTest {
 protected:
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }
  std::string Run(testsupport::ShopRunResult* result) {
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    EXPECT_TRUE(testsupport::ParseShopScript(kScript, &commands, &bad)) << bad.Text();
    testsupport::ShopRunOptions options;
    options.onRun = [this] { reductions_.clear(); };
    options.onAccepted = [this](const CommandRecord& r, const EcfState& state) {
      if (r.command[1] == 0x05) reductions_.push_back({state.GetCrz(), state.GetCoo(), state.GetGrandTotal()});
    };
    std::string error;
    const std::string dump = dir_.File("days.mfd");
    EXPECT_TRUE(testsupport::RunShopScript(commands, dump, options, result, &error)) << error;
    platform::ResetModuleState();
    return dump;
  }
  Rows Query(const std::string& sql) const { return testsupport::QueryDatabase(db_, sql); }
  std::string One(const std::string& sql) const {
    const Rows rows = Query(sql);
    return rows.empty() ? "(no row)" : rows[0][0];
  }
  std::string db_;
  std::vector<Reduction> reductions_;
};

TEST_F(MdbProgrammingDay, TheTapeKeepsTheProgrammingAndTheReadingOfTheFiscalMemory) {
  testsupport::ShopRunResult result;
  const std::string dump = Run(&result);
  for (const auto& r : result.refusals) ADD_FAILURE() << "line " << r.line << " reply " << r.reply;
  ASSERT_EQ(reductions_.size(), 2u);
  db_ = dir_.File("days.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), db_.data()), 0);

  // The programming met on the tape, each with its event.
  EXPECT_EQ(Query("SELECT Tipo, Aliquota FROM Aliquotas WHERE Indice < 16 ORDER BY IDCodAliquota DESC LIMIT 2"),
            (Rows{{"83", "05,00%"}, {"84", "12,00%"}}));
  EXPECT_EQ(Query("SELECT Tipo, Descricao, TEF FROM MeiosPgto ORDER BY IDRegMeioPgto DESC LIMIT 1"),
            (Rows{{"04", "Cartao Debito   ", "1"}}));
  EXPECT_EQ(One("SELECT Tipo || '=' || Descricao FROM OperacoesNF ORDER BY IDRegOperacaoNF DESC LIMIT 1"),
            "03=Crediario" + std::string(10, ' '));
  EXPECT_EQ(One("SELECT Tipo || '=' || Nome FROM TiposRelGerenciais ORDER BY IDRegRelGerencial DESC LIMIT 1"),
            "04=Conferencia" + std::string(6, ' '));
  EXPECT_EQ(One("SELECT group_concat(Evento, '|') FROM (SELECT Evento FROM InicializacaoIntervencao "
                "WHERE Evento LIKE 'Program%' ORDER BY rowid)"),
            "Programado totalizador T|Programado totalizador S|Programada forma de pagamento|"
            "Programado totalizador NF|Programado relat\xC3\xB3rio");
  // The receipts after it: their items at the programmed rates, their
  // payments of the programmed method.
  EXPECT_EQ(Query("SELECT a.Tipo, a.Aliquota FROM ItensPorCupom i JOIN Aliquotas a ON a.IDCodAliquota = "
                  "i.SituacaoTributaria WHERE i.contCOOCupom = (SELECT min(contCOOCupom) FROM ItensPorCupom) "
                  "ORDER BY i.Ordem"),
            (Rows{{"84", "12,00%"}, {"83", "05,00%"}}));
  EXPECT_EQ(One("SELECT m.Descricao FROM PgtosPorDocumento p JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo "
                "WHERE p.NumeroParcelas IS NOT NULL ORDER BY p.rowid LIMIT 1"),
            "Cartao Debito   ");
  // The header's taxpayer comes from the printer's fiscal memory.
  EXPECT_EQ(Query("SELECT CNPJ, UF FROM Contribuintes"), (Rows{{"12.345.678/0001-95  ", "SP"}}));

  // Two readings, by CRZ and by dates, of the same reductions: the same
  // rows, from the dump's fiscal memory. (The live run keeps the counter
  // head of a memory without reductions, so the readings end at the first
  // one; the readings of whole memories are tested on built images.)
  const Rows readings = Query("SELECT contCOO FROM LeiturasMemoriaFiscal ORDER BY HoraInicio");
  ASSERT_EQ(readings.size(), 2u);
  const std::string rows = "SELECT contCRZ, contCOORedZ, VendaBruta, OrdemContribuinte, DataHora FROM ReducoesPorLeitMF "
                           "WHERE contCOOLeitMF = ";
  const Rows byCrz = Query(rows + readings[0][0] + " ORDER BY IDReducaoZ");
  ASSERT_FALSE(byCrz.empty());
  EXPECT_EQ(byCrz, Query(rows + readings[1][0] + " ORDER BY IDReducaoZ"));
  EXPECT_EQ(byCrz.back()[1], std::to_string(reductions_[0].coo));
  EXPECT_EQ(byCrz.back()[2], std::to_string(reductions_[0].grandTotal.Low64()));
  EXPECT_EQ(One("SELECT count(*) FROM ContribuintesPorLeitMF"), "2");
}

TEST_F(MdbProgrammingDay, WithAnotherPrintersFiscalMemoryTheReadingKeepsOnlyItsDocument) {
  testsupport::ShopRunResult result;
  const std::string dump = Run(&result);
  ASSERT_TRUE(result.refusals.empty());
  // The dump's fiscal memory names another printer: its identification
  // copies carry a foreign serial number.
  std::string bytes = testsupport::ReadFileBytes(dump);
  testsupport::FiscalMemoryImageBuilder foreign;
  testsupport::MfIdentificationFields fields;
  fields.serialNumber = "XX999999999999999999";
  for (u32 copy = 0; copy < 3; ++copy) {
    foreign.PutIdentification(copy, fields, 0, testsupport::FiscalMemoryImageBuilder::kTypicalTime);
    const u32 at = foreign.IdentificationOffset(copy);
    bytes.replace(at, 241, reinterpret_cast<const char*>(foreign.Stored().data() + at), 241);
  }
  // and another taxpayer.
  testsupport::MfUserFields other;
  other.cnpj = "99888777000166";
  foreign.PutUser(0, other, 0, testsupport::FiscalMemoryImageBuilder::kTypicalTime);
  const u32 user = foreign.RecordOffset(0);
  bytes.replace(user, 241, reinterpret_cast<const char*>(foreign.Stored().data() + user), 241);
  std::FILE* f = std::fopen(dump.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  db_ = dir_.File("foreign.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), db_.data()), 0);
  EXPECT_EQ(One("SELECT count(*) FROM Documentos WHERE TipoDocumento = 8"), "2");
  EXPECT_EQ(One("SELECT count(*) FROM LeiturasMemoriaFiscal"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM ReducoesPorLeitMF"), "0");
  // The taxpayer then comes from the printer's own identification.
  EXPECT_EQ(Query("SELECT CNPJ, UF FROM Contribuintes"), (Rows{{"12.345.678/0001-95  ", "SP"}}));
}

}  // namespace
