// A scripted day of the documents beside the receipts, run live on the
// emulated printer and recorded into a dump; the report database of that
// dump, read back with SQL through the SQLite library, against what the live
// printer booked: technical intervention and other events, receipts
// cancelled in progress and after their end, a credit voucher with its copy,
// non-fiscal receipts cancelled both ways, a payment reversal, a management
// report with its text, and X and Z readings with their 42 fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/ShopScript.h"
#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "mdb/ReportSchema.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"
#include "tavidrel.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kDay = R"(day 15/03/2024
07:50:00 raw 0xB5
07:51:00 clock 15/03/2024 07:52:00 summer
07:52:10 raw 0x3C "\x05"
07:52:30 raw 0x7B "1"
07:53:00 raw 0xB6
07:55:00 x
# a receipt cancelled after its end, one cancelled in progress
08:00:00 open
08:00:10 sell 7891234567890 "ARROZ TIPO 1 5KG" 01 1 22.90
08:00:15 subtotal
08:00:18 total
08:00:20 pay 01 30.00
08:00:30 close
08:01:00 cancel
08:05:00 open
08:05:10 sell 7891234567890 "ARROZ TIPO 1 5KG" 01 1 22.90
08:05:20 cancel
# a receipt paid by card, its voucher and the voucher's second copy
08:10:00 open
08:10:10 sell 7896004000015 "CAFE TORRADO 500G" 01 2 14.75
08:10:15 subtotal
08:10:18 total
08:10:20 pay 02 29.50
08:10:30 close
08:11:00 voucher "Cartao Credito"
08:11:05 text "AUTORIZACAO 123456\n"
08:11:10 end-document
08:11:30 raw 0x5B
# non-fiscal receipts: cancelled after its end, cancelled while open
08:20:00 nonfiscal-open
08:20:05 nonfiscal-entry 30 50.00
08:20:08 nonfiscal-subtotal
08:20:10 nonfiscal-total
08:20:15 pay 01 50.00
08:20:20 close
08:21:00 nonfiscal-cancel
08:30:00 nonfiscal-open
08:30:05 nonfiscal-entry 30 20.00
08:30:10 nonfiscal-cancel
# a receipt paid by cheque, the cheque then reversed to cash
08:40:00 open
08:40:10 sell 7891000100103 "LEITE INTEGRAL 1L" 01 2 5.00
08:40:15 subtotal
08:40:18 total
08:40:20 pay 03 10.00
08:40:30 close
08:41:00 raw 0x4A "Cheque          Dinheiro        00000000001000"
09:00:00 report 01
09:00:05 text "FECHAMENTO PARCIAL\n"
09:00:10 text "OPERADOR: MARIA\n"
09:00:15 end-document
18:00:00 x
20:00:00 z
)";

std::string DateText(EcfTime t) { return testsupport::SqlDateText(t); }

std::string Cents(const Int96& amount) { return std::to_string(amount.Low64()); }
std::string Number(long long n) { return std::to_string(n); }

// One accepted command with the printer's state after it.
struct Booking {
  u8 code;
  EcfTime time;
  EcfTime end;
  std::unique_ptr<EcfState> state;
  std::unique_ptr<CommandRecord> record;
  u8 scratch[64];  // the head of the receipt scratch area after it
};

class MdbDocumentsDay : public testsupport::InCleanTempDirTest {
 protected:
  void SetUp() override {
    InCleanTempDirTest::SetUp();
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    ASSERT_TRUE(testsupport::ParseShopScript(kDay, &commands, &bad)) << bad.Text();
    testsupport::ShopRunOptions options;
    options.onRun = [this] { booked_.clear(); };
    options.onAccepted = [this](const CommandRecord& r, const EcfState& state) {
      Booking b;
      b.code = r.command[1];
      b.time = r.time;
      b.end = r.documentTime;
      b.state = std::make_unique<EcfState>(state);
      b.record = std::make_unique<CommandRecord>(r);
      std::memcpy(b.scratch, state.GetReceiptScratch(), sizeof b.scratch);
      booked_.push_back(std::move(b));
    };
    const std::string dump = dir_.File("day.mfd");
    std::string error;
    testsupport::ShopRunResult result;
    ASSERT_TRUE(testsupport::RunShopScript(commands, dump, options, &result, &error)) << error;
    ASSERT_TRUE(result.refusals.empty()) << "line " << result.refusals[0].line << ": " << result.refusals[0].reply;
    platform::ResetModuleState();
    db_ = dir_.File("day.mdb");
    ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), db_.data()), 0) << Log();
  }

  Rows Query(const std::string& sql) const { return testsupport::QueryDatabase(db_, sql); }
  std::string One(const std::string& sql) const { return testsupport::QueryFirstValue(db_, sql); }
  std::vector<const Booking*> Booked(u8 code) const {
    std::vector<const Booking*> out;
    for (const Booking& b : booked_) {
      if (b.code == code) out.push_back(&b);
    }
    return out;
  }
  const Booking& Only(u8 code) const {
    const auto all = Booked(code);
    EXPECT_EQ(all.size(), 1u) << int(code);
    return *all.front();
  }
  // Whether the database defines payment method nn (the programmed methods
  // get their rows from the report's header).
  bool Defines(const char* tipo) const { return One(std::string("SELECT count(*) FROM MeiosPgto WHERE Tipo = '") + tipo + "'") != "0"; }

  std::vector<Booking> booked_;
  std::string db_;
};

TEST_F(MdbDocumentsDay, InterventionAndSettingsLeaveTheirEventsInOrder) {
  const Booking& entry = Only(0xB5);
  const Booking& exit = Only(0xB6);
  const Booking& z = Only(0x05);
  const std::string entering = "ENTRADA EM INTERVEN\xC3\x87\xC3\x83O T\xC3\x89" "CNICA";
  const std::string leaving = "SA\xC3\x8D" "DA DE INTERVEN\xC3\x87\xC3\x83O T\xC3\x89" "CNICA";
  // The settings changed inside the intervention are kept on the tape
  // without a time of their own: their events take the command's time as
  // the replay gives it (its AppTableA row).
  const std::string settingTime = One("SELECT start FROM AppTableA WHERE id = 60");
  EXPECT_EQ(One("SELECT start FROM AppTableA WHERE id = 123"), settingTime);
  EXPECT_EQ(Query("SELECT EstampaTempo, COO, Evento, Detalhes FROM InicializacaoIntervencao ORDER BY rowid"),
            (Rows{{DateText(entry.time), Number(entry.state->GetCoo()), entering, "(vazio)"},
                  {settingTime, Number(Only(0x3C).state->GetCoo()), "Espa\xC3\xA7" "amento entre linhas",
                   "Espa\xC3\xA7o programado: 5"},
                  {settingTime, Number(Only(0x7B).state->GetCoo()), "Desconto em ISSQN permitido", "(vazio)"},
                  {DateText(exit.time), Number(exit.state->GetCoo()), leaving, "(vazio)"},
                  {DateText(Only(0xB4).time), Number(Only(0xB4).state->GetCoo()),
                   "ECF liberado para uso; contando tempo operacional", "(vazio)"}}));
  // Entering on a day without sales and leaving print their X readings.
  EXPECT_EQ(Query("SELECT d.TipoDocumento, d.contCOO FROM Documentos d JOIN LeiturasX_ReducoesZ l "
                  "ON l.contCOO = d.contCOO AND l.HoraInicio = d.HoraInicio ORDER BY d.rowid"),
            (Rows{{"181", Number(entry.state->GetCoo())},
                  {"182", Number(exit.state->GetCoo())},
                  {"6", Number(Booked(0x06)[0]->state->GetCoo())},
                  {"6", Number(Booked(0x06)[1]->state->GetCoo())},
                  {"5", Number(z.state->GetCoo())}}));
}

TEST_F(MdbDocumentsDay, ReceiptsCancelledInProgressAndAfterTheirEnd) {
  const auto opens = Booked(0x00);
  const auto cancels = Booked(0x0E);
  ASSERT_EQ(opens.size(), 4u);
  ASSERT_EQ(cancels.size(), 2u);
  const u32 closedCoo = opens[0]->state->GetCoo();
  const u32 openCoo = opens[1]->state->GetCoo();
  const Booking& after = *cancels[0];
  const Booking& during = *cancels[1];
  ASSERT_NE(after.state->GetCoo(), closedCoo);  // a document of its own
  ASSERT_EQ(during.state->GetCoo(), openCoo);

  Int96 net;
  std::memcpy(&net, after.scratch + 4, sizeof net);
  EXPECT_EQ(Query("SELECT contCOO, HoraInicio, contCCF, contCOOCancelado, contGNFCancelado, contCFC, CDCsCancelados, "
                  "TotalOperacao, DescICMSCanc, DescISSQNCanc, TipoImpressora FROM CF_BP_CanceladosAPosteriori"),
            (Rows{{Number(after.state->GetCoo()), DateText(after.time), Number(after.state->GetCcf()),
                   Number(closedCoo), "NULL", Number(after.state->cfc), "0", Cents(net), "0", "0", "NULL"}}));
  EXPECT_EQ(net.Low64(), 229000u);
  EXPECT_EQ(One("SELECT TipoDocumento FROM Documentos WHERE contCOO = " + Number(after.state->GetCoo())), "14");
  // The receipt cancelled in progress ends under its own COO.
  EXPECT_EQ(Query("SELECT TipoDocumento, HoraTermino FROM Documentos WHERE contCOO = " + Number(openCoo)),
            (Rows{{"0", DateText(during.time)}}));
  EXPECT_EQ(Query("SELECT contCOO, Cancelado FROM CuponsFiscais ORDER BY contCOO"),
            (Rows{{Number(closedCoo), "1"},
                  {Number(openCoo), "1"},
                  {Number(opens[2]->state->GetCoo()), "NULL"},
                  {Number(opens[3]->state->GetCoo()), "NULL"}}));
}

TEST_F(MdbDocumentsDay, NonFiscalReceiptsCancelledAfterTheirEndAndWhileOpen) {
  const auto opens = Booked('M');
  const auto cancels = Booked('Q');
  ASSERT_EQ(opens.size(), 2u);
  ASSERT_EQ(cancels.size(), 2u);
  const EcfState& first = *opens[0]->state;
  const EcfState& second = *opens[1]->state;
  const EcfState& after = *cancels[0]->state;
  const u8* scratch = cancels[0]->scratch;
  EXPECT_EQ(Query("SELECT contCOO, HoraInicio, contGNF, SomaPgto, Cancelado FROM ComprovantesNF ORDER BY contCOO"),
            (Rows{{Number(first.GetCoo()), DateText(opens[0]->time), Number(first.GetGnf()), "500000", "1"},
                  {Number(second.GetCoo()), DateText(opens[1]->time), Number(second.GetGnf()), "NULL", "1"}}));
  Int96 total;
  std::memcpy(&total, scratch + 4, sizeof total);
  EXPECT_EQ(Query("SELECT * FROM CNFCanceladosAPosteriori"),
            (Rows{{Number(after.GetCoo()), DateText(cancels[0]->time), Number(after.GetGnf()), Number(first.GetCoo()),
                   Number(first.GetGnf()), "0", Cents(total), "0"}}));
  EXPECT_EQ(total.Low64(), 500000u);
  EXPECT_EQ(Query("SELECT contCOO, TipoDocumento FROM Documentos WHERE TipoDocumento IN (240, 81) ORDER BY rowid"),
            (Rows{{Number(first.GetCoo()), "240"}, {Number(after.GetCoo()), "81"}, {Number(second.GetCoo()), "240"}}));
  // The entries, on the default Suprimento definition.
  EXPECT_EQ(Query("SELECT contCOODoc, IDTipo, Valor FROM OperNFPorDocumento WHERE contCOODoc IN (" +
                  Number(first.GetCoo()) + ", " + Number(second.GetCoo()) + ") ORDER BY contCOODoc"),
            (Rows{{Number(first.GetCoo()), std::to_string(g_SuprimentoOperationId), "500000"},
                  {Number(second.GetCoo()), std::to_string(g_SuprimentoOperationId), "200000"}}));
}

TEST_F(MdbDocumentsDay, TheVoucherItsTextAndItsCopy) {
  const Booking& voucher = Only(0xB3);
  const std::string coo = Number(voucher.state->GetCoo());
  EXPECT_EQ(Query("SELECT TipoDocumento, HoraInicio, HoraTermino FROM Documentos WHERE contCOO = " + coo),
            (Rows{{"179", DateText(voucher.time), DateText(Booked(0x15)[0]->time)}}));
  // The copy names the last receipt's row among the non-fiscal receipts:
  // there is none.
  EXPECT_EQ(One("SELECT count(*) FROM ComprovantesNF WHERE ComprovanteAdicional"), "0");
  if (!Defines("02")) {
    // Without a definition of its method the voucher has its document only.
    EXPECT_EQ(One("SELECT count(*) FROM DebitoCredito"), "0");
    return;
  }
  EXPECT_EQ(Query("SELECT contCOO, contCOOVinculado, contCDC, NumeroVia, ValorPgto, Estorno, TextoAdministradora "
                  "FROM DebitoCredito"),
            (Rows{{coo, Number(voucher.state->GetCoo() - 1), Number(voucher.state->GetCdc()), "1", "295000", "0",
                   "AUTORIZACAO 123456\n"}}));
}

TEST_F(MdbDocumentsDay, ThePaymentReversal) {
  const Booking& reversal = Only(0x4A);
  const std::string coo = Number(reversal.state->GetCoo());
  EXPECT_EQ(One("SELECT TipoDocumento FROM Documentos WHERE contCOO = " + coo), "74");
  if (!Defines("03")) {
    EXPECT_EQ(One("SELECT count(*) FROM Estornos"), "0");
    return;
  }
  EXPECT_EQ(Query("SELECT contCOO, contGNF, Valor, COODoDocumento FROM Estornos"),
            (Rows{{coo, Number(reversal.state->GetGnf()), "100000", Number(reversal.state->GetLastReceiptCoo())}}));
}

TEST_F(MdbDocumentsDay, TheManagementReportWithItsText) {
  const Booking& open = Only('S');
  const auto ends = Booked(0x15);
  ASSERT_EQ(ends.size(), 2u);
  const std::string coo = Number(open.state->GetCoo());
  EXPECT_EQ(Query("SELECT r.HoraInicio, r.contGNF, r.contGRG, r.contCER, t.Tipo, r.TextoRelatorio "
                  "FROM RelatoriosGerenciais r JOIN TiposRelGerenciais t ON t.IDRegRelGerencial = r.IDTipo"),
            (Rows{{DateText(open.time), Number(open.state->GetGnf()), Number(open.state->GetGrg()),
                   Number(open.state->cerCounts[0]), "01", "FECHAMENTO PARCIAL\nOPERADOR: MARIA\n"}}));
  EXPECT_EQ(Query("SELECT TipoDocumento, HoraTermino FROM Documentos WHERE contCOO = " + coo),
            (Rows{{"83", DateText(ends[1]->end != EcfTime(0u) ? ends[1]->end : ends[1]->time)}}));
}

// The reading fields that the state after a reading gives, by field name.
std::vector<std::pair<const char*, std::string>> ReadingFields(const EcfState& s, const Booking& reading) {
  const TotalizerBlock& d = s.dayFiscalTotals;
  // The rates of the day, by kind; the tax cut to the cent.
  Int96 partial[2] = {Int96(0), Int96(0)};
  Int96 tax[2] = {Int96(0), Int96(0)};
  for (u8 i = 0; i < kTaxRateSlots && s.taxRates[i].rate != 0; ++i) {
    const int k = s.taxRates[i].issqn != 0 ? 1 : 0;
    partial[k] += d.partial[i];
    tax[k] += d.partial[i].MultiplyDecimal(Int96(static_cast<u32>(s.taxRates[i].rate)));
  }
  return {
      {"DataReferencia", "NULL"},
      {"HoraInicio", DateText(reading.time)},
      {"TipoImpressora", "NULL"},
      {"contCOO", Number(s.GetCoo())},
      {"contGNF", Number(s.GetGnf())},
      {"contCRO", Number(s.GetCro())},
      {"contCRZ", Number(s.GetCrz())},
      {"contCDC", Number(s.GetCdc())},
      {"contNFC", Number(s.nonFiscalCancelCount)},
      {"contGRG", Number(s.GetGrg())},
      {"contCCF_CBP", Number(s.GetCcf())},
      {"contCFC_BPC", Number(s.cfc)},
      {"contCFD", Number(s.GetCfd())},
      {"totalGT", Cents(s.GetGrandTotal())},
      {"totalVB", Cents(d.gross)},
      {"totalCancICMS", Cents(d.canT)},
      {"totalDescICMS", Cents(d.dt)},
      {"totalAcresICMS", Cents(d.at)},
      {"totalParciaisICMS", Cents(partial[0])},
      {"totalImpostoICMS", Cents(tax[0])},
      {"totalSubstTributariaICMS", Cents(d.partial[kTotalizerF])},
      {"totalIsencaoICMS", Cents(d.partial[kTotalizerI])},
      {"totalNaoIncidenciaICMS", Cents(d.partial[kTotalizerN])},
      {"totalVendaLiquida", Cents(s.GetIcmsSalesTotal())},
      {"totalCancISSQN", Cents(d.canS)},
      {"totalDescISSQN", Cents(d.ds)},
      {"totalAcresISSQN", Cents(d.as)},
      {"totalParciaisISSQN", Cents(partial[1])},
      {"totalImpostoISSQN", Cents(tax[1])},
      {"totalSubstTributariaISSQN", Cents(d.partial[kTotalizerFS])},
      {"totalIsencaoISSQN", Cents(d.partial[kTotalizerIS])},
      {"totalNaoIncidenciaISSQN", Cents(d.partial[kTotalizerNS])},
      {"totalISSQN", Cents(s.GetIssqnSalesTotal())},
      {"totalCancNF", Cents(s.dayNonFiscalTotals.cancellations)},
      {"totalDescNF", Cents(s.dayNonFiscalTotals.discounts)},
      {"totalAcresNF", Cents(s.dayNonFiscalTotals.surcharges)},
      {"totalTroco", Cents(s.dayPaymentTotals.change)},
      {"indNCN", Number(s.ccdNotIssuedCount)},
      {"tempoEmitindoFiscal", DateText(EcfTime(s.fiscalDocumentSeconds))},
      {"tempoOperacional", DateText(EcfTime(s.GetOperationalTime(reading.record.get())))},
      {"mfdNumSerie", "MFD00000000000000001"},
      {"mfdRestante", Number(s.identification.GetRemainingReductions())},
  };
}

TEST_F(MdbDocumentsDay, TheXAndZReadingsHoldTheDayThePrinterPrinted) {
  const auto xs = Booked(0x06);
  ASSERT_EQ(xs.size(), 2u);
  const Booking& x = *xs[1];
  const Booking& z = Only(0x05);
  const EcfState& day = *x.state;
  ASSERT_FALSE(day.dayFiscalTotals.gross.IsZero());
  // The X reading: the day as the live printer held it after the reading.
  auto xFields = ReadingFields(day, x);
  // The Z reduction prints the same day (nothing happened between), under
  // its own counters and with the day's movement date; the live printer
  // has begun the next day when it hands the reduction over.
  auto zFields = ReadingFields(day, z);
  for (auto& [field, value] : zFields) {
    const std::string name = field;
    if (name == "DataReferencia") value = DateText(day.dayStart);
    if (name == "contCOO") value = Number(z.state->GetCoo());
    if (name == "contCRZ") value = Number(z.state->GetCrz());
    // The reduction is in the fiscal memory when it prints.
    if (name == "mfdRestante") value = Number(z.state->identification.GetRemainingReductions());
  }
  for (const auto& [reading, fields] : {std::make_pair(&x, xFields), std::make_pair(&z, zFields)}) {
    SCOPED_TRACE(reading->code == 0x05 ? "Z" : "X");
    ASSERT_EQ(fields.size(), 42u);
    std::string columns;
    for (const auto& f : fields) columns += std::string(columns.empty() ? "" : ", ") + f.first;
    const Rows rows = Query("SELECT " + columns + " FROM LeiturasX_ReducoesZ WHERE contCOO = " +
                            Number(reading->state->GetCoo()));
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(rows[0][i], fields[i].second) << fields[i].first;
    // Sangria and Suprimento always, then the totalizers the header
    // defined (no entries on them today); the day's cash and the report
    // types.
    const std::string coo = Number(reading->state->GetCoo());
    EXPECT_EQ(Query("SELECT IDTipo, Valor FROM OperNFPorDocumento WHERE contCOODoc = " + coo + " ORDER BY rowid"),
              (Rows{{std::to_string(g_SangriaOperationId), "0"},
                    {std::to_string(g_SuprimentoOperationId), Cents(day.dayNonFiscalTotals.suprimento)},
                    {One("SELECT IDRegOperacaoNF FROM OperacoesNF WHERE Tipo = '01'"), "0"},
                    {One("SELECT IDRegOperacaoNF FROM OperacoesNF WHERE Tipo = '02'"), "0"}}));
    EXPECT_EQ(One("SELECT Valor FROM PgtosPorDocumento WHERE contCOODoc = " + coo + " AND IDTipo = " +
                  std::to_string(g_CashPaymentMethodId)),
              Cents(day.dayPaymentTotals.methodTotal[0]));
    // The general report and the header's type 02, not issued.
    EXPECT_EQ(Query("SELECT contCER FROM RGPorReducao WHERE contCOOReducao = " + coo), (Rows{{"1"}, {"0"}}));
  }
  // The day by hand: receipts of 22.90 (twice), 29.50 and 10.00, the two
  // of 22.90 cancelled.
  EXPECT_EQ(Cents(day.dayFiscalTotals.gross), "853000");
  EXPECT_EQ(Cents(day.dayFiscalTotals.canT), "458000");
}

}  // namespace
