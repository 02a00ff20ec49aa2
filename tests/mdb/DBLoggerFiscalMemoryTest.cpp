// The rows of a fiscal-memory reading, written from fiscal memories built
// record by record: the reading's row and lists, the taxpayer rows, the Z
// reductions of the range with their rate rows, and the monthly and period
// sums.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DBLoggerFixture.h"
#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/LiveEmulation.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"

namespace {

using testsupport::DBLoggerFixture;
using testsupport::FiscalMemoryImageBuilder;
using testsupport::MfUserFields;
using testsupport::MfZFields;
using Rows = DBLoggerFixture::Rows;

constexpr u32 kT = FiscalMemoryImageBuilder::kTypicalTime;  // 2024-01-02 03:04:05 UTC
constexpr u32 kDay = 86400;

class DBLoggerFiscalMemoryTest : public DBLoggerFixture {
 protected:
  void TearDown() override {
    g_DumpFile.Close();
    DBLoggerFixture::TearDown();
  }
  // Maps the image as the dump's fiscal memory and gives the state its
  // counter head (what the memory held when the printer ran the reading).
  void Attach(const FiscalMemoryImageBuilder& b) {
    SetMfImageSize(b.Geometry().imageSize);
    SetMfTailAreaOffset(b.Geometry().tailOffset);
    SetMfExtraReducaoZSlots(b.Geometry().extraSlots);
    g_DumpFile.Close();
    const std::string path = dir_.File("mf-" + std::to_string(++images_) + ".bin");
    ASSERT_TRUE(b.WriteDump(path, std::string(256, '\x5A')));
    ASSERT_EQ(g_DumpFile.Open(path.c_str(), TRUE), TRUE);
    g_MfEmulationContext.mf.Open();
    std::memcpy(state_->identification.mfCounterHead, g_MfEmulationContext.mf.counters,
                sizeof state_->identification.mfCounterHead);
    g_MfUnavailable = 0;
  }
  static MfZFields Z(u32 coo, u64 gt, u64 at1800 = 0, u64 f = 0) {
    MfZFields z;
    z.coo = coo;
    z.cro = 1;
    z.gt = gt;
    z.rates[0] = 1800;
    z.partial[0] = at1800;
    z.partial[16] = f;
    return z;
  }
  Rows Reductions() {
    return Query("SELECT contCRZ, contCOORedZ, OrdemContribuinte, VendaBruta, HorarioVerao FROM ReducoesPorLeitMF "
                 "ORDER BY IDReducaoZ");
  }
  Rows Months() {
    return Query("SELECT OrdemContribuinte, Mes, Ano, VendaBruta FROM ResumoMensalRedZ ORDER BY IDResumoMensal");
  }
  Rows Periods() { return Query("SELECT OrdemContribuinte, VendaBruta FROM ResumoGeralRedZ ORDER BY IDResumoGeral"); }
  int images_ = 0;
};

TEST_F(DBLoggerFiscalMemoryTest, AReadingByCrzWritesItsListsTaxpayerReductionsAndSums) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);  // user (slot 0), restart (1), Z 1..3 (2..4) on 3, 4 and 5 January
  Attach(b);
  state_->grandTotal = Int96(500000000);
  ASSERT_TRUE(Run(Record(8, "000001000003I", kT + 10 * kDay)));

  EXPECT_EQ(Row("SELECT contCOO, HoraInicio, VersaoSBInicial, CodificacaoGT, DataProgGT, HorarioVerao, RedZRestantes "
                "FROM LeiturasMemoriaFiscal"),
            "7|2024-01-12 03:04:05|01.00.01|ABCDEFGHIJ|2024-01-02 03:04:25|32|" +
                std::to_string(state_->identification.GetRemainingReductions()));
  // The lists: every record of the memory, whatever the range.
  EXPECT_EQ(Query("SELECT contCRO, ErroMemTrabalho, DataHora FROM ReinicioPorLeitMF"),
            (Rows{{"1", "0", "2024-01-02 03:04:35"}}));
  EXPECT_EQ(Query("SELECT contCOOi, contCOOf FROM ImpressaoMFDPorLeitMF ORDER BY rowid"),
            (Rows{{"1", "50"}, {"51", "90"}, {"91", "120"}}));
  EXPECT_EQ(Query("SELECT VersaoSB FROM VersoesSBPorLeitMF ORDER BY rowid"), (Rows{{"01.00.01"}, {"01.00.02"}}));
  EXPECT_EQ(Query("SELECT mfdNumSerie, HorarioVerao FROM NSMFDsPorLeitMF ORDER BY rowid"),
            (Rows{{"MFD00000000000000001", "32"}, {"MFD00000000000000002", "32"}}));
  // One taxpayer: its grand total is the state's at the reading.
  EXPECT_EQ(Row("SELECT Ordem, CNPJ, InscEstadual, CodificacaoGT, TipoImpressora, UF, ValorGT, contCOOLeitMF "
                "FROM ContribuintesPorLeitMF"),
            "1|12345678000195      |123456789           |ABCDEFGHIJ|F|SP|500000000|7");

  // The reductions from the newest; each one's gross sale counts from the
  // one before (the first from 0).
  const std::string gross = std::to_string(12345678900LL);
  EXPECT_EQ(Reductions(), (Rows{{"3", "307", "1", gross, "32"}, {"2", "207", "1", gross, "86"},
                                {"1", "107", "1", gross, "32"}}));
  // Rate rows of Z 1 (partial i = 1000 + i hundredths): 16 rates and the six
  // fixed totals, all non-zero.
  const std::string z1 = One("SELECT IDReducaoZ FROM ReducoesPorLeitMF WHERE contCRZ = 1");
  EXPECT_EQ(One("SELECT count(*) FROM TotalizacaoAliquotas WHERE TipoTotal = 'Z' AND CodTotalizador = " + z1), "22");
  EXPECT_EQ(Query("SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'Z' AND CodTotalizador = " +
                  z1 + " AND Aliquota IN ('T18,00%', 'T07,00%', 'S05,00%', 'F', 'NS') ORDER BY rowid"),
            (Rows{{"T18,00%", "100000"}, {"T07,00%", "100100"}, {"S05,00%", "100200"}, {"F", "101600"},
                  {"NS", "102100"}}));
  // One month, one taxpayer: the sums of the three.
  EXPECT_EQ(Months(), (Rows{{"1", "1", "2024", std::to_string(3 * 12345678900LL)}}));
  EXPECT_EQ(Periods(), (Rows{{"1", std::to_string(3 * 12345678900LL)}}));
  EXPECT_EQ(Row("SELECT DescontosICMS, AcrescimosISSQN, OperacoesNF FROM ResumoMensalRedZ"), "3300|4200|10200");
  // Summary rate rows: the fixed ones first, then the merged rates.
  EXPECT_EQ(Query("SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'M' ORDER BY rowid"),
            (Rows{{"F", "604800"}, {"I", "605100"}, {"N", "605400"}, {"FS", "605700"}, {"IS", "606000"},
                  {"NS", "606300"}, {"S05,00%", "600600"}, {"T07,00%", "600300"}, {"T18,00%", "600000"},
                  // the thirteen entries of rate 0 in one
                  {"T00,00%", "7835100"}}));
}

TEST_F(DBLoggerFiscalMemoryTest, TwoTaxpayersAndTwoMonthsGiveTheirOwnSums) {
  FiscalMemoryImageBuilder b;
  for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, {}, 0, kT);
  b.PutMfdSerial(0, "MFD00000000000000001", 0, kT);
  MfUserFields first;
  b.PutUser(0, first, 0, kT);                                    // 2 January
  b.PutReducaoZ(1, Z(10, 1000, 400), 1, kT + 29 * kDay);         // 31 January
  b.PutReducaoZ(2, Z(20, 3000, 1500), 2, kT + 30 * kDay);        // 1 February
  MfUserFields second;
  second.cnpj = "99888777000166";
  second.userNumber = 2;
  b.PutUser(3, second, 2, kT + 31 * kDay);                       // 2 February
  b.PutReducaoZ(4, Z(30, 3500, 500), 3, kT + 32 * kDay);         // 3 February
  Attach(b);
  state_->grandTotal = Int96(350000);
  ASSERT_TRUE(Run(Record(8, "010124290224I", kT + 40 * kDay)));

  // The first taxpayer's grand total is that of the last reduction before
  // the second registration.
  EXPECT_EQ(Query("SELECT Ordem, CNPJ, ValorGT FROM ContribuintesPorLeitMF ORDER BY Ordem"),
            (Rows{{"1", "12345678000195      ", "300000"}, {"2", "99888777000166      ", "350000"}}));
  // The reduction after the registration counts its whole grand total.
  EXPECT_EQ(Reductions(),
            (Rows{{"3", "30", "2", "350000", "32"}, {"2", "20", "1", "200000", "32"}, {"1", "10", "1", "100000", "32"}}));
  // The newer taxpayer's month and period at its registration; February of
  // the older one when its first reduction is met; January after the walk.
  EXPECT_EQ(Months(), (Rows{{"2", "2", "2024", "350000"}, {"1", "2", "2024", "200000"}, {"1", "1", "2024", "100000"}}));
  EXPECT_EQ(Periods(), (Rows{{"2", "350000"}, {"1", "300000"}}));
  EXPECT_EQ(Query("SELECT m.Mes, t.Aliquota, t.ValorTotal FROM TotalizacaoAliquotas t "
                  "JOIN ResumoMensalRedZ m ON t.TipoTotal = 'M' AND t.CodTotalizador = m.IDResumoMensal "
                  "ORDER BY t.rowid"),
            (Rows{{"2", "T18,00%", "50000"}, {"2", "T18,00%", "150000"}, {"1", "T18,00%", "40000"}}));
}

// Each discount, surcharge and cancellation column of a reduction holds its
// own amount, also where the neighbouring one is 0 (an ICMS surcharge and
// no ISSQN surcharge), and the month's sums keep them apart too.
TEST_F(DBLoggerFiscalMemoryTest, EachAdjustmentColumnOfAReductionHoldsItsOwnAmount) {
  FiscalMemoryImageBuilder b;
  for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, {}, 0, kT);
  b.PutMfdSerial(0, "MFD00000000000000001", 0, kT);
  b.PutUser(0, MfUserFields{}, 0, kT);
  MfZFields z = Z(10, 1000, 400);
  z.dt = 11;
  z.ds = 0;
  z.at = 33;
  z.as = 0;
  z.ct = 55;
  z.cs = 66;
  b.PutReducaoZ(1, z, 1, kT + 2 * kDay);
  Attach(b);
  state_->grandTotal = Int96(100000);
  ASSERT_TRUE(Run(Record(8, "000001000001I", kT + 10 * kDay)));
  const char* columns = "DescontosICMS, DescontosISSQN, AcrescimosICMS, AcrescimosISSQN, CancelamentosICMS, "
                        "CancelamentosISSQN";
  EXPECT_EQ(Row(std::string("SELECT ") + columns + " FROM ReducoesPorLeitMF"), "1100|0|3300|0|5500|6600");
  EXPECT_EQ(Row(std::string("SELECT ") + columns + " FROM ResumoMensalRedZ"), "1100|0|3300|0|5500|6600");
}

TEST_F(DBLoggerFiscalMemoryTest, DamagedRecordsAreLeftOutAndLaterRecordsStayOutOfTheReading) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(4);  // Z 1..4 in slots 2..5
  // Z 2 (slot 3) is damaged.
  b.FlipStoredBits(b.RecordOffset(3) + 40);
  Attach(b);
  // The printer ran the reading before Z 4 and the third print were written.
  state_->identification.mfCounterHead[kMfLastReducaoZRecord] = 4;
  state_->identification.mfCounterHead[kMfLastPrintRecord] = 1;
  ASSERT_TRUE(Run(Record(8, "000001009999i", kT + 10 * kDay)));
  // Z 3 counts its gross sale from Z 1, the last one before it that reads.
  EXPECT_EQ(Reductions(), (Rows{{"3", "307", "1", std::to_string(2 * 12345678900LL), "32"},
                                {"1", "107", "1", std::to_string(12345678900LL), "32"}}));
  EXPECT_EQ(Periods(), (Rows{{"1", std::to_string(3 * 12345678900LL)}}));
  EXPECT_EQ(One("SELECT count(*) FROM ImpressaoMFDPorLeitMF"), "2");

  // A damaged taxpayer record: the reading marks its code word unknown and
  // the taxpayer gets no row.
  FiscalMemoryImageBuilder c;
  c.PutTypicalMemory(1);
  c.FlipStoredBits(c.RecordOffset(0) + 40);
  Attach(c);
  state_->coo = 8;
  ASSERT_TRUE(Run(Record(8, "000001000001I", kT + 11 * kDay)));
  EXPECT_EQ(Row("SELECT CodificacaoGT, DataProgGT, HorarioVerao FROM LeiturasMemoriaFiscal WHERE contCOO = 8"),
            "??????????|NULL|NULL");
  EXPECT_EQ(One("SELECT count(*) FROM ContribuintesPorLeitMF WHERE contCOOLeitMF = 8"), "0");
  // The taxpayer change cannot read its record: the command is taken back.
  const std::string commands = One("SELECT count(*) FROM AppTableA");
  EXPECT_FALSE(Run(Record(4)));
  EXPECT_EQ(One("SELECT count(*) FROM AppTableA"), commands);
  EXPECT_EQ(One("SELECT count(*) FROM Contribuintes"), "0");
}

// The header reads its taxpayer from the printer's fiscal memory; a damaged
// record there takes the whole header back, and with it the keys of the
// rows it had written.
TEST_F(DBLoggerFiscalMemoryTest, TheHeadersTaxpayerComesFromTheFiscalMemory) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(1);
  Attach(b);
  std::memcpy(state_->identification.cnpj, "00000000000000000000", 20);
  ASSERT_TRUE(logger_->ProcessHeader(state_.get()));
  EXPECT_EQ(Row("SELECT CNPJ, InscMunicipal, CodificacaoGT, TipoImpressora FROM Contribuintes"),
            "12345678000195      |987654              |ABCDEFGHIJ|F");

  FiscalMemoryImageBuilder damaged;
  damaged.PutTypicalMemory(1);
  damaged.FlipStoredBits(damaged.RecordOffset(0) + 40);
  Attach(damaged);
  const std::int32_t keys[] = {logger_->storeEcfKey, logger_->taxpayerKey, logger_->clicheKey};
  EXPECT_FALSE(logger_->ProcessHeader(state_.get()));
  EXPECT_EQ(Row("SELECT count(*) FROM IdentidadeECF"), "1");
  EXPECT_EQ(Row("SELECT count(*) FROM SeqLojaECF"), "2");
  EXPECT_EQ(logger_->storeEcfKey, keys[0]);
  EXPECT_EQ(logger_->taxpayerKey, keys[1]);
  EXPECT_EQ(logger_->clicheKey, keys[2]);
}

TEST_F(DBLoggerFiscalMemoryTest, ByDatesTheRangeRunsFromTheFirstDayAtMidnightToTheLastAtItsEnd) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);  // Z 1..3 on 3, 4 and 5 January at 03:04:05
  Attach(b);
  const struct {
    const char* range;
    Rows crz;
  } kCases[] = {
      {"040124040124", {{"2"}}},
      {"040124050124", {{"3"}, {"2"}}},
      {"010124311224", {{"3"}, {"2"}, {"1"}}},
      // 98 is a year of the 1900s: the range starts before the memory.
      {"010198311224", {{"3"}, {"2"}, {"1"}}},
  };
  u32 coo = 20;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.range);
    state_->coo = ++coo;
    ASSERT_TRUE(Run(Record(8, std::string(c.range) + "I", kT + 10 * kDay)));
    EXPECT_EQ(Query("SELECT contCRZ FROM ReducoesPorLeitMF WHERE contCOOLeitMF = " + std::to_string(coo) +
                    " ORDER BY IDReducaoZ"),
              c.crz);
  }
}

TEST_F(DBLoggerFiscalMemoryTest, WithoutThePrintersFiscalMemoryOnlyTheDocumentIsKept) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);
  Attach(b);
  g_MfUnavailable = 1;
  ASSERT_TRUE(Run(Record(8, "000001000003I", kT + 10 * kDay)));
  EXPECT_EQ(One("SELECT TipoDocumento FROM Documentos"), "8");
  for (const char* table : {"LeiturasMemoriaFiscal", "ReducoesPorLeitMF", "ContribuintesPorLeitMF",
                            "ResumoMensalRedZ", "NSMFDsPorLeitMF"}) {
    EXPECT_EQ(One(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
}

// The reading the live printer prints and the rows the database keeps of
// it come from the same memory and agree: each reduction's gross sale, each
// month's and the period's.
TEST_F(DBLoggerFiscalMemoryTest, TheRowsAgreeWithTheDocumentThePrinterPrinted) {
  constexpr u32 kT0 = 1704067200;  // 01/01/2024
  testsupport::LivePrinterProfile profile;
  profile.fiscalMemory = testsupport::LiveFiscalMemory::kErased;
  profile.prepareFiscalMemory = [](FiscalMemoryImageBuilder& b) {
    testsupport::MfIdentificationFields id;
    for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, id);
    b.PutMfdSerial(0, "MFD00000000000000001", 0, kT0);
    MfUserFields user;
    user.currency = " R";
    b.PutUser(0, user, 0, kT0);
    b.PutRestart(1, ' ', 1, 1, 0, kT0 + 60);
    MfZFields z1 = Z(5, 10500, 10000, 500);
    b.PutReducaoZ(2, z1, 1, kT0 + 9 * kDay + 79200);   // 10 January
    MfZFields z2 = Z(8, 33500, 20000);
    z2.rates[1] = 1200;
    z2.partial[1] = 3000;
    z2.dt = 100;
    b.PutReducaoZ(3, z2, 2, kT0 + 19 * kDay + 79200);  // 20 January
    MfZFields z3 = Z(12, 39500, 5000);
    z3.rates[3] = 500;
    z3.issqn[3] = true;
    z3.partial[3] = 1000;
    z3.on = 2000;
    b.PutReducaoZ(4, z3, 3, kT0 + 35 * kDay + 79200);  // 5 February
    b.PutSbVersion(0, 1, 0, 2, 0, kT0);
  };
  testsupport::LiveEmulation printer(profile);
  auto record = Record(8, "000001000003I", kT0 + 40 * kDay);
  const testsupport::LiveStep step =
      printer.Run(testsupport::LiveCommand::Code(0x08, std::string(reinterpret_cast<const char*>(record->command + 2), 13)));
  ASSERT_EQ(step.reply, 0u);
  const std::string printed = testsupport::LiveEmulation::ToLf(step.printed);
  ASSERT_TRUE(logger_->ProcessCommand(record.get(), &printer.State()));

  auto money = [](const std::string& value, int width) {
    char out[Int96::FormatBufferSize(24)];
    return std::string(Int96(std::stoll(value)).Format(out, '.', static_cast<i16>(width)));
  };
  const Rows reductions = Query("SELECT contCRZ, contCRO, contCOORedZ, VendaBruta FROM ReducoesPorLeitMF ORDER BY IDReducaoZ");
  ASSERT_EQ(reductions.size(), 3u);
  for (const auto& z : reductions) {
    char head[32];
    std::snprintf(head, sizeof head, "%04d  %03d   %06d", std::stoi(z[0]), std::stoi(z[1]), std::stoi(z[2]));
    const std::size_t at = printed.find(head);
    ASSERT_NE(at, std::string::npos) << head;
    EXPECT_NE(printed.find("R$ " + money(z[3], 17) + "\n", at), std::string::npos) << head;
  }
  const Rows months = Query("SELECT Mes, Ano, VendaBruta FROM ResumoMensalRedZ ORDER BY IDResumoMensal");
  EXPECT_EQ(months, (Rows{{"2", "2024", "600000"}, {"1", "2024", "3350000"}}));
  for (const auto& m : months) {
    char title[48];
    std::snprintf(title, sizeof title, "Total do m\xEAs %02d de %04d\n", std::stoi(m[0]), std::stoi(m[1]));
    EXPECT_NE(printed.find(std::string(title) + "Venda Bruta ( R$)             " + money(m[2], 18)), std::string::npos)
        << title;
  }
  const std::string period = One("SELECT VendaBruta FROM ResumoGeralRedZ");
  EXPECT_NE(printed.find("Total do per\xEDodo:\nVenda Bruta ( R$)             " + money(period, 18)), std::string::npos);
  // The month's totalizers as the document lists them after its gross sale.
  EXPECT_EQ(Query("SELECT m.Mes, t.Aliquota, t.ValorTotal FROM TotalizacaoAliquotas t JOIN ResumoMensalRedZ m "
                  "ON t.TipoTotal = 'M' AND t.CodTotalizador = m.IDResumoMensal ORDER BY t.rowid"),
            (Rows{{"2", "S05,00%", "100000"}, {"2", "T18,00%", "500000"},
                  {"1", "F", "50000"}, {"1", "T12,00%", "300000"}, {"1", "T18,00%", "3000000"}}));
  EXPECT_EQ(Row("SELECT DescontosICMS, OperacoesNF FROM ResumoGeralRedZ"), "10000|200000");
  EXPECT_EQ(Row("SELECT contCRO, ErroMemTrabalho FROM ReinicioPorLeitMF"), "1|1");
  EXPECT_EQ(Row("SELECT VersaoSBInicial, RedZRestantes FROM LeiturasMemoriaFiscal"), "01.00.02|2042");
}

#ifdef TAVI_SAMPLES_BUILT
// The month sample's fiscal memory: thirty reductions of March, each gross
// sale the step of the grand total from the day before, and the month's and
// period's sums those of the thirty.
TEST_F(DBLoggerFiscalMemoryTest, TheMonthSamplesReadingAddsUpItsThirtyReductions) {
  const testsupport::MfGeometry geometry = FiscalMemoryImageBuilder().Geometry();
  SetMfImageSize(geometry.imageSize);
  SetMfTailAreaOffset(geometry.tailOffset);
  SetMfExtraReducaoZSlots(geometry.extraSlots);
  ASSERT_EQ(g_DumpFile.Open((std::string(TAVI_SAMPLES_BUILT) + "/month.mfd").c_str(), TRUE), TRUE);
  EmulatedMf& mf = g_MfEmulationContext.mf;
  mf.Open();
  std::memcpy(state_->identification.mfCounterHead, mf.counters, sizeof state_->identification.mfCounterHead);
  g_MfUnavailable = 0;
  ASSERT_TRUE(Run(Record(8, "010324310324I", kT + 100 * kDay)));

  // The expected rows, read from the memory record by record.
  Rows expected;
  Int96 previous{};
  // The user record and the restart of the registration, then the days.
  for (u16 slot = 2; slot <= 31; ++slot) {
    MfRecord r;
    ASSERT_EQ(mf.ReadReducaoZ(&r, slot), kMfRead);
    ASSERT_EQ(r.GetKind(), '0');
    Int96 gross = r.gt;
    gross -= previous;
    previous = r.gt;
    expected.insert(expected.begin(), {std::to_string(r.GetCrz()), std::to_string(r.coo), "1",
                                       std::to_string(gross.Low64()), std::string(r.daylightSaving == 'V' ? "86" : "32")});
  }
  EXPECT_EQ(Reductions(), expected);
  EXPECT_EQ(Months(), (Rows{{"1", "3", "2024", std::to_string(previous.Low64())}}));
  EXPECT_EQ(Periods(), (Rows{{"1", std::to_string(previous.Low64())}}));
  // Each totalizer of the month is the sum of the thirty days'.
  const Rows days = Query("SELECT Aliquota, sum(ValorTotal) FROM TotalizacaoAliquotas WHERE TipoTotal = 'Z' "
                          "GROUP BY Aliquota ORDER BY Aliquota");
  EXPECT_FALSE(days.empty());
  EXPECT_EQ(Query("SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'M' ORDER BY Aliquota"), days);
  EXPECT_EQ(Query("SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'G' ORDER BY Aliquota"), days);
  EXPECT_EQ(One("SELECT count(*) FROM ContribuintesPorLeitMF"), "1");
}
#endif

}  // namespace
