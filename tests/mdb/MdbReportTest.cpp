// The report database exports on the scripted sample day: the script run
// live books its documents; the database of the dump that recorded them,
// read back with SQL through the SQLite library as a user reads it, holds one
// command row per replayed command and the rows of the documents the live
// run booked. Then every return code, with what is left on disk after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/ShopScript.h"
#include "format/CommandRecord.h"
#include "format/Int96.h"
#include "platform/ModuleState.h"
#include "signing/SignatureTrailer.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"
#include "tavidrel.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using testsupport::ReadFileBytes;

Rows Query(const std::string& path, const std::string& sql) { return testsupport::QueryDatabase(path, sql); }

[[maybe_unused]] std::string One(const std::string& path, const std::string& sql) {
  return testsupport::QueryFirstValue(path, sql);
}

std::string DateText(EcfTime t) { return testsupport::SqlDateText(t); }

[[maybe_unused]] std::string Cents(const Int96& amount) { return std::to_string(amount.Low64()); }

[[maybe_unused]] bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// What one accepted command booked on the live printer: the command as the
// printer took it (a host item sale or payment rewritten into its internal
// form) and the state's values after it.
struct Booking {
  std::vector<u8> command;  // ESC, code, parameters
  EcfTime time;
  u32 coo;
  u32 ccf;
  u16 crz;
  u16 itemCount;     // items of the open receipt
  Int96 netSale;     // of the open receipt
  Int96 amountPaid;  // of the receipt
  Int96 change;
  Int96 grandTotal;
  Int96 itemTotal;   // the last item's total (receipt scratch bytes 28..39)
};

Booking BookingOf(const CommandRecord& record, const EcfState& state) {
  Booking b;
  const std::size_t length = record.length < CommandRecord::kCommandCapacity ? record.length : CommandRecord::kCommandCapacity;
  b.command.assign(record.command, record.command + length);
  b.time = record.time;
  b.coo = state.GetCoo();
  b.ccf = state.GetCcf();
  b.crz = state.GetCrz();
  b.itemCount = state.receiptItemCount;
  b.netSale = state.GetNetSale();
  state.GetAmountPaid(&b.amountPaid);
  state.GetChange(&b.change);
  b.grandTotal = state.GetGrandTotal();
  std::memcpy(&b.itemTotal, state.GetReceiptScratch() + 28, sizeof b.itemTotal);
  return b;
}

class MdbReport : public testsupport::InTempDirTest {
 protected:
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }

  // Runs the one-day script live into a dump of the temporary directory,
  // keeping what each command booked.
  std::string RunOneDay() {
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    EXPECT_TRUE(testsupport::ReadShopScript(std::string(TAVI_SAMPLES_SOURCE) + "/one-day.tvs", &commands, &bad))
        << bad.Text();
    testsupport::ShopRunOptions options;
    options.onRun = [this] { bookings_.clear(); };
    options.onAccepted = [this](const CommandRecord& r, const EcfState& state) {
      bookings_.push_back(BookingOf(r, state));
    };
    std::string error;
    const std::string dump = dir_.File("one-day.mfd");
    EXPECT_TRUE(testsupport::RunShopScript(commands, dump, options, &result_, &error)) << error;
    platform::ResetModuleState();
    return dump;
  }

  std::vector<const Booking*> Booked(u8 code) const {
    std::vector<const Booking*> out;
    for (const Booking& b : bookings_) {
      if (b.command.size() >= 2 && b.command[1] == code) out.push_back(&b);
    }
    return out;
  }

  // The files of the temporary directory whose names contain text.
  std::vector<std::string> FilesNamed(const std::string& text) const {
    std::vector<std::string> out;
    const std::string listing = dir_.File("listing.txt");
    const std::string command = "ls -a '" + dir_.Path() + "' > '" + listing + "'";
    if (std::system(command.c_str()) != 0) return out;
    std::string names = ReadFileBytes(listing);
    std::size_t at = 0;
    while (at < names.size()) {
      const std::size_t end = names.find('\n', at);
      const std::string name = names.substr(at, end - at);
      if (name.find(text) != std::string::npos) out.push_back(name);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  testsupport::ShopRunResult result_;
  std::vector<Booking> bookings_;
};

// The command codes in order, with consecutive document text lines (0x43)
// taken as one: the detail tape keeps a run of them as one command.
std::vector<int> MergedCodes(const std::vector<int>& codes) {
  std::vector<int> out;
  for (int c : codes) {
    if (c == 0x43 && !out.empty() && out.back() == 0x43) continue;
    out.push_back(c);
  }
  return out;
}

TEST_F(MdbReport, TheDatabaseOfTheDayHoldsEveryCommandAndTheDocumentsTheLiveRunBooked) {
  const std::string dump = RunOneDay();
  const std::string before = ReadFileBytes(dump);
  std::string db = dir_.File("day.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), db.data()), 0) << Log();
  EXPECT_EQ(ReadFileBytes(dump), before);
  EXPECT_TRUE(FilesNamed(".tmp").empty());

  // One command row per replayed command, in the order of the day.
  std::vector<int> live;
  for (const Booking& b : bookings_) live.push_back(b.command[1]);
  std::vector<int> stored;
  for (const auto& row : Query(db, "SELECT id FROM AppTableA ORDER BY rowid")) stored.push_back(std::stoi(row[0]));
  EXPECT_EQ(stored, MergedCodes(live));
  // The command bytes after ESC and the code: a payment of 98, an opening
  // with a consumer of 78, none for an X reading.
  EXPECT_EQ(One(db, "SELECT count(*) FROM AppTableA WHERE id = 178 AND length(data) = 98"),
            std::to_string(Booked(178).size()));
  EXPECT_EQ(One(db, "SELECT length(data) FROM AppTableA WHERE id = 0 AND start = '2024-03-15 08:10:00'"), "78");
  EXPECT_EQ(One(db, "SELECT count(*) FROM AppTableA WHERE id = 6 AND ifnull(length(data), 0) = 0"), "2");

  // Each fiscal receipt: its Documentos row and its CuponsFiscais row, with
  // the counters, the totals, what was paid and the coded grand total that
  // the live printer booked.
  const std::string headerKeys = One(db, "SELECT (SELECT max(IDCodECFLoja) FROM SeqLojaECF) || '|' || "
                                         "(SELECT max(IDCodContribuinte) FROM Contribuintes) || '|' || "
                                         "(SELECT max(IDCodCliche) FROM Cliches)");
  EXPECT_EQ(headerKeys, "2|1|2");
  EXPECT_EQ(One(db, "SELECT IDNumSerie FROM IdentidadeECF"), "TV000000000000000001");
  const auto opens = Booked(0x00);
  const auto ends = Booked(0x22);
  ASSERT_EQ(opens.size(), 19u);
  EXPECT_EQ(One(db, "SELECT count(*) FROM CuponsFiscais"), "19");
  std::map<u32, const Booking*> endOf;
  for (const auto* e : ends) endOf[e->coo] = e;
  for (const auto* open : opens) {
    SCOPED_TRACE("COO " + std::to_string(open->coo));
    const std::string coo = std::to_string(open->coo);
    const Rows doc = Query(db, "SELECT HoraInicio, HoraTermino, TipoDocumento, NumSerieECF, VersaoSoftware, "
                               "CodECFLoja, CodContribuinte, CodCliche FROM Documentos WHERE contCOO = " + coo);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0][0], DateText(open->time));
    EXPECT_EQ(doc[0][2], "0");
    EXPECT_EQ(doc[0][3], "TV000000000000000001");
    EXPECT_EQ(doc[0][4], "01.01.01");
    // The store/ECF, taxpayer and cliché rows of the header.
    EXPECT_EQ(doc[0][5] + "|" + doc[0][6] + "|" + doc[0][7], headerKeys);
    const Rows receipt = Query(db, "SELECT HoraInicio, contCCF, contCRZ, Total, SomaPgto, Troco FROM CuponsFiscais "
                                   "WHERE contCOO = " + coo);
    ASSERT_EQ(receipt.size(), 1u);
    EXPECT_EQ(receipt[0][0], DateText(open->time));
    EXPECT_EQ(receipt[0][1], std::to_string(open->ccf));
    EXPECT_EQ(receipt[0][2], std::to_string(open->crz));
    const auto end = endOf.find(open->coo);
    if (end == endOf.end()) {
      // The cancelled receipt never reached its end.
      EXPECT_EQ(receipt[0][4], "NULL");
      continue;
    }
    EXPECT_EQ(doc[0][1], DateText(end->second->time));
    EXPECT_EQ(receipt[0][3], Cents(end->second->netSale));
    EXPECT_EQ(receipt[0][4], Cents(end->second->amountPaid));
    EXPECT_EQ(receipt[0][5], Cents(end->second->change));
    // The coded grand total: the code word's letter for each digit.
    std::string coded;
    const std::string digits = Formatted(end->second->grandTotal, '0', 20).substr(0, 18);
    for (char d : digits) coded += "QWERTYUIOP"[d - '0'];
    EXPECT_EQ(One(db, "SELECT TotalizadorGeral FROM Documentos WHERE contCOO = " + coo), coded);
  }
  // The consumer of the second receipt, blank-padded to its fields.
  EXPECT_EQ(One(db, "SELECT Nome FROM CuponsFiscais WHERE contCOO = 3"), "JOSE DA SILVA" + std::string(17, ' '));
  EXPECT_EQ(One(db, "SELECT TextoSuplementar FROM CuponsFiscais WHERE contCOO = 2"), "OBRIGADO PELA PREFERENCIA");
  EXPECT_EQ(One(db, "SELECT SubTotal || ' ' || ValorDesconto FROM CuponsFiscais WHERE contCOO = 2"), "538400 26900");
  EXPECT_EQ(One(db, "SELECT ValorAcrescimo FROM CuponsFiscais WHERE contCOO = 3"), "10000");

  // One item row per item sold, with its order, price, quantity and total;
  // each code and description once in the catalogue.
  const auto sales = Booked(0xB0);
  ASSERT_EQ(One(db, "SELECT count(*) FROM ItensPorCupom"), std::to_string(sales.size()));
  for (const auto* sale : sales) {
    Int96 price;
    std::memcpy(&price, &sale->command[256], sizeof price);
    const Rows item = Query(db, "SELECT ValorUnitario, ValorTotal, i.HoraInicioCupom = d.HoraInicio, c.Codigo "
                                "FROM ItensPorCupom i JOIN Documentos d ON d.contCOO = i.contCOOCupom "
                                "LEFT JOIN ItensCadastrados c ON c.IDCodigoItem = i.CodigoItem "
                                "WHERE contCOOCupom = " + std::to_string(sale->coo) +
                                " AND Ordem = " + std::to_string(sale->itemCount));
    ASSERT_EQ(item.size(), 1u) << sale->coo << " " << sale->itemCount;
    EXPECT_EQ(item[0][0], Cents(price));
    EXPECT_EQ(item[0][1], Cents(sale->itemTotal));
    EXPECT_EQ(item[0][2], "1");
    EXPECT_EQ(item[0][3], std::string(reinterpret_cast<const char*>(&sale->command[2])));
  }
  EXPECT_EQ(One(db, "SELECT count(*) FROM (SELECT Codigo, Descricao FROM ItensCadastrados GROUP BY 1, 2 "
                    "HAVING count(*) > 1)"),
            "0");
  // 0,350 as printed, not the binary noise of the single-precision field.
  EXPECT_EQ(One(db, "SELECT Quantidade FROM ItensPorCupom WHERE contCOOCupom = 2 AND Ordem = 3"), "0.35");

  // Every payment, of the method the header defined, with its receipt's
  // start.
  const auto payments = Booked(0xB2);
  for (const auto* pay : payments) {
    Int96 amount;
    std::memcpy(&amount, &pay->command[4], sizeof amount);
    char tipo[8];
    std::snprintf(tipo, sizeof tipo, "%02d", pay->command[2] + 1);
    EXPECT_EQ(One(db, "SELECT count(*) FROM PgtosPorDocumento p JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo "
                      "WHERE NumeroParcelas IS NOT NULL AND contCOODoc = " + std::to_string(pay->coo) +
                      " AND Valor = " + Cents(amount) + " AND m.Tipo = '" + tipo + "'"),
              "1")
        << pay->coo;
  }
  EXPECT_EQ(One(db, "SELECT count(*) FROM PgtosPorDocumento WHERE NumeroParcelas IS NOT NULL"),
            std::to_string(payments.size()));
  EXPECT_GT(std::count_if(payments.begin(), payments.end(), [](const Booking* p) { return p->command[2] != 0; }), 0);
  // Every item at a programmed rate links the header's row of that rate.
  for (const auto* sale : sales) {
    const u8 totalizer = sale->command[252];
    if (totalizer >= 16) continue;
    EXPECT_EQ(One(db, "SELECT a.Indice FROM ItensPorCupom i JOIN Aliquotas a ON a.IDCodAliquota = i.SituacaoTributaria "
                      "WHERE contCOOCupom = " + std::to_string(sale->coo) + " AND Ordem = " +
                      std::to_string(sale->itemCount)),
              std::to_string(totalizer))
        << sale->coo << " " << sale->itemCount;
  }
  EXPECT_EQ(One(db, "SELECT group_concat(Valor) FROM PgtosPorDocumento WHERE contCOODoc = 2"), "511500");

  // The dump is stored whole in the database.
  EXPECT_EQ(One(db, "SELECT length(file) FROM AppTableB"), std::to_string(before.size()));
}

// The day's other documents: its readings, the receipt cancelled in
// progress, the non-fiscal receipt, the voucher and the report.
TEST_F(MdbReport, TheDayKeepsItsReadingsCancellationAndOtherDocuments) {
  const std::string dump = RunOneDay();
  std::string db = dir_.File("day.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), db.data()), 0) << Log();
  std::vector<std::vector<std::string>> readings;
  for (const Booking& b : bookings_) {
    if (b.command[1] == 0x06 || b.command[1] == 0x05) {
      readings.push_back({std::to_string(b.coo), DateText(b.time), std::to_string(b.crz), Cents(b.grandTotal)});
    }
  }
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(Query(db, "SELECT contCOO, HoraInicio, contCRZ, totalGT FROM LeiturasX_ReducoesZ ORDER BY rowid"), readings);
  // Only the Z reduction has the movement date.
  EXPECT_EQ(Query(db, "SELECT DataReferencia FROM LeiturasX_ReducoesZ WHERE DataReferencia IS NOT NULL"),
            (Rows{{"2024-03-15 00:00:00"}}));

  const auto cancel = Booked(0x0E);
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(Query(db, "SELECT contCOO FROM CuponsFiscais WHERE Cancelado"), (Rows{{std::to_string(cancel[0]->coo)}}));
  EXPECT_EQ(One(db, "SELECT HoraTermino FROM Documentos WHERE contCOO = " + std::to_string(cancel[0]->coo)),
            DateText(cancel[0]->time));
  EXPECT_EQ(One(db, "SELECT count(*) FROM CF_BP_CanceladosAPosteriori"), "0");

  const auto nonFiscal = Booked('M');
  const auto voucher = Booked(0xB3);
  const auto report = Booked('S');
  ASSERT_EQ(nonFiscal.size(), 1u);
  ASSERT_EQ(voucher.size(), 1u);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(Query(db, "SELECT contCOO, SomaPgto FROM ComprovantesNF"),
            (Rows{{std::to_string(nonFiscal[0]->coo), "1500000"}}));
  EXPECT_EQ(Query(db, "SELECT TipoDocumento, contCOO FROM Documentos WHERE TipoDocumento IN (240, 179, 83) "
                      "ORDER BY contCOO"),
            (Rows{{"179", std::to_string(voucher[0]->coo)},
                  {"240", std::to_string(nonFiscal[0]->coo)},
                  {"83", std::to_string(report[0]->coo)}}));
  // The programming of the morning and the event after the Z reduction.
  ASSERT_EQ(Booked('G').size(), 1u);
  ASSERT_EQ(Booked('R').size(), 1u);
  EXPECT_EQ(Query(db, "SELECT COO, Evento FROM InicializacaoIntervencao ORDER BY rowid"),
            (Rows{{std::to_string(Booked('G')[0]->coo), "Programada forma de pagamento"},
                  {std::to_string(Booked('R')[0]->coo), "Programado relat\xC3\xB3rio"},
                  {std::to_string(Booked(0xB4)[0]->coo), "ECF liberado para uso; contando tempo operacional"}}));
}

TEST_F(MdbReport, ARangeOrTheDayOfTheDumpWritesItsDocumentsOnly) {
  const std::string dump = RunOneDay();
  std::string whole = dir_.File("whole.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), whole.data()), 0);
  const std::string all = One(whole, "SELECT count(*) FROM AppTableA");

  std::string range = dir_.File("range.mdb");
  ASSERT_EQ(TaviGeraMdbPorCOO(dump.c_str(), range.data(), 1, 2, 3), 0) << Log();
  const Rows coos = Query(range, "SELECT DISTINCT contCOO FROM Documentos ORDER BY 1");
  ASSERT_FALSE(coos.empty());
  EXPECT_EQ(coos.front()[0], "2");
  EXPECT_EQ(coos.back()[0], "3");
  EXPECT_LT(std::stoi(One(range, "SELECT count(*) FROM AppTableA")), std::stoi(all));

  std::string day = dir_.File("day.mdb");
  ASSERT_EQ(TaviGeraMdbPorData(dump.c_str(), day.data(), "15/03/2024", "15032024"), 0);
  EXPECT_EQ(One(day, "SELECT count(*) FROM AppTableA"), all);
  EXPECT_EQ(day, dir_.File("day.mdb"));
  std::string after = dir_.File("after.mdb");
  ASSERT_EQ(TaviGeraMdbPorData(dump.c_str(), after.data(), "160324", "160324"), 0);
  EXPECT_EQ(One(after, "SELECT count(*) FROM AppTableA"), "0");
  EXPECT_EQ(One(after, "SELECT count(*) FROM Documentos"), "0");
  // A start after the end is not refused: the walk finds nothing between.
  std::string reversed = dir_.File("reversed.mdb");
  ASSERT_EQ(TaviGeraMdbPorData(dump.c_str(), reversed.data(), "160324", "150324"), 0);
  EXPECT_EQ(One(reversed, "SELECT count(*) FROM AppTableA"), "0");
}

TEST_F(MdbReport, TheDateExportNamesADatabaseThatWouldReplaceItsDumpAfterIt) {
  const std::string dump = RunOneDay();
  const std::string before = ReadFileBytes(dump);
  // The caller's buffer: the name of the dump, with room after it that
  // must stay untouched.
  char buffer[512];
  std::memset(buffer, '#', sizeof buffer);
  std::strcpy(buffer, dump.c_str());
  ASSERT_EQ(TaviGeraMdbPorData(dump.c_str(), buffer, "150324", "150324"), 0);
  const std::string renamed = dir_.File("one-day.mdb");
  EXPECT_STREQ(buffer, renamed.c_str());
  EXPECT_EQ(buffer[dump.size() + 1], '#');
  EXPECT_EQ(ReadFileBytes(dump), before);
  EXPECT_NE(One(renamed, "SELECT count(*) FROM AppTableA"), "0");

  // A dump whose name already ends in ".mdb" keeps its name after the rule,
  // and the call is refused.
  const std::string mdbDump = dir_.File("tape.mdb");
  ASSERT_EQ(std::rename(dump.c_str(), mdbDump.c_str()), 0);
  std::strcpy(buffer, mdbDump.c_str());
  EXPECT_EQ(TaviGeraMdbPorData(mdbDump.c_str(), buffer, "150324", "150324"), 5);
  EXPECT_EQ(ReadFileBytes(mdbDump), before);
  // A name too short for the rule stays as it is, and is refused.
  ASSERT_EQ(std::rename(mdbDump.c_str(), "d"), 0);
  char shortName[4] = "d";
  EXPECT_EQ(TaviGeraMdbPorData("d", shortName, "150324", "150324"), 5);
  EXPECT_STREQ(shortName, "d");
  EXPECT_EQ(ReadFileBytes(dir_.File("d")), before);
}

TEST_F(MdbReport, ASignedDumpIsUnpackedFirstAndNoWorkingCopyCanBeTheDatabase) {
  const std::string dump = RunOneDay();
  std::string plainDb = dir_.File("plain.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), plainDb.data()), 0);
  // The signed form: the dump with 0xFE doubled, then the trailer.
  std::string packed;
  for (char c : ReadFileBytes(dump)) {
    packed.push_back(c);
    if (static_cast<u8>(c) == 0xFE) packed.push_back(c);
  }
  const std::string signedPath = dir_.File("signed.mfd");
  std::FILE* f = std::fopen(signedPath.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(packed.data(), 1, packed.size(), f);
  std::fclose(f);
  ASSERT_EQ(AppendSignatureTrailer(signedPath.c_str(), "ABCDEF", nullptr), 0);

  std::string signedDb = dir_.File("signed.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(signedPath.c_str(), signedDb.data()), 0) << Log();
  const std::string commands = "SELECT id, start, hex(data) FROM AppTableA ORDER BY rowid";
  EXPECT_EQ(Query(signedDb, commands), Query(plainDb, commands));
  for (const std::string& name : {signedPath + "temp", signedPath + "TEMPRSA", dir_.File("signed_temp.mfd")}) {
    EXPECT_FALSE(Exists(name)) << name;
    std::string target = name;
    EXPECT_EQ(TaviGeraMdbTotal(signedPath.c_str(), target.data()), 5) << name;
    EXPECT_FALSE(Exists(name)) << name;
  }
}

TEST_F(MdbReport, EveryCodeLeavesTheDumpAndAnOlderDatabaseAsTheyWere) {
  const std::string dump = RunOneDay();
  const std::string before = ReadFileBytes(dump);
  // An older database at the path: kept unless a new one is complete.
  const std::string older = "an older database";
  std::string db = dir_.File("out.mdb");
  {
    std::FILE* f = std::fopen(db.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(older.data(), 1, older.size(), f);
    std::fclose(f);
  }
  auto unchanged = [&] {
    EXPECT_EQ(ReadFileBytes(db), older);
    EXPECT_EQ(ReadFileBytes(dump), before);
    EXPECT_TRUE(FilesNamed(".~mdb").empty());
  };

  // 1: no dump; a dump that is not one; an ".rfd" file.
  EXPECT_EQ(TaviGeraMdbTotal(dir_.File("missing.mfd").c_str(), db.data()), 1);
  EXPECT_EQ(TaviGeraMdbTotal(nullptr, db.data()), 1);
  std::string junk(4096, 'x');
  std::FILE* f = std::fopen(dir_.File("junk.mfd").c_str(), "wb");
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
  EXPECT_EQ(TaviGeraMdbTotal(dir_.File("junk.mfd").c_str(), db.data()), 1);
  unchanged();

  // 1: the linear form of a dump and an ".rfd" file are no sections to
  //    replay.
  const std::string linear = dir_.File("linear.mfd");
  {
    const std::string bytes = ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/linear-day.mfd");
    ASSERT_FALSE(bytes.empty());
    std::FILE* out = std::fopen(linear.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  EXPECT_EQ(TaviGeraMdbTotal(linear.c_str(), db.data()), 1);
  EXPECT_NE(Log().find("cabe\xE7" "alhos de se\xE7\xE3o v\xE1lidos: " + linear), std::string::npos);
  f = std::fopen(dir_.File("x.rfd").c_str(), "wb");
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
  EXPECT_EQ(TaviGeraMdbTotal(dir_.File("x.rfd").c_str(), db.data()), 1);
  unchanged();

  // 2: no copy of the serial-number sector reads.
  const std::size_t image = testsupport::FiscalMemoryImageBuilder().Stored().size();
  std::string noSerial = before;
  for (std::size_t page = 0; page < 3; ++page) std::memset(&noSerial[image + page * 256 + 248], 0xFF, 8);
  f = std::fopen(dir_.File("noserial.mfd").c_str(), "wb");
  std::fwrite(noSerial.data(), 1, noSerial.size(), f);
  std::fclose(f);
  EXPECT_EQ(TaviGeraMdbTotal(dir_.File("noserial.mfd").c_str(), db.data()), 2);
  unchanged();

  // 3: a date that does not convert (four digits once the slashes go, an
  //    impossible day); no database is made.
  EXPECT_EQ(TaviGeraMdbPorData(dump.c_str(), db.data(), "1/2/09", "150324"), 3);
  EXPECT_EQ(TaviGeraMdbPorData(dump.c_str(), db.data(), "150324", "310424"), 3);
  unchanged();

  // 5: the database would replace the dump or its unpacked or repaired
  //    copy; the folder does not exist.
  std::string same = dump;
  EXPECT_EQ(TaviGeraMdbTotal(dump.c_str(), same.data()), 5);
  EXPECT_EQ(TaviGeraMdbPorCOO(dump.c_str(), same.data(), 0, 1, 9), 5);
  std::string relative = "./one-day.mfd";
  EXPECT_EQ(TaviGeraMdbTotal(dump.c_str(), relative.data()), 5);
  std::string repaired = dump + ".tvmrkfix";
  EXPECT_EQ(TaviGeraMdbTotal(dump.c_str(), repaired.data()), 5);
  std::string nowhere = dir_.File("no/such/dir/out.mdb");
  EXPECT_EQ(TaviGeraMdbTotal(dump.c_str(), nowhere.data()), 5);
  unchanged();

  // 0: the new database takes the older one's place.
  EXPECT_EQ(TaviGeraMdbTotal(dump.c_str(), db.data()), 0);
  EXPECT_NE(One(db, "SELECT count(*) FROM AppTableA"), "0");
  EXPECT_TRUE(FilesNamed(".~mdb").empty());
}

TEST_F(MdbReport, TheBuiltMonthSampleGivesADatabaseOfItsFirstDay) {
  // A copy: a mapped dump is locked for its reader while other tests read
  // the same sample.
  const std::string month = dir_.File("month.mfd");
  const std::string bytes = ReadFileBytes(std::string(TAVI_SAMPLES_BUILT) + "/month.mfd");
  ASSERT_FALSE(bytes.empty());
  std::FILE* f = std::fopen(month.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string db = dir_.File("month.mdb");
  ASSERT_EQ(TaviGeraMdbPorCOO(month.c_str(), db.data(), 0, 1, 40), 0) << Log();
  // Every receipt of the range has its Documentos row, its receipt row and
  // a total that its items and payments account for.
  EXPECT_EQ(One(db, "SELECT count(*) FROM CuponsFiscais c JOIN Documentos d USING (contCOO, HoraInicio)"),
            One(db, "SELECT count(*) FROM CuponsFiscais"));
  EXPECT_EQ(One(db, "SELECT count(*) FROM CuponsFiscais c WHERE Total IS NOT NULL AND Total <> "
                    "(SELECT sum(ValorTotal) FROM ItensPorCupom i WHERE i.contCOOCupom = c.contCOO) "
                    "+ ifnull(ValorAcrescimo, 0) - ifnull(ValorDesconto, 0)"),
            "0");
  EXPECT_EQ(One(db, "SELECT count(*) FROM CuponsFiscais WHERE SomaPgto - Troco <> Total"), "0");
}

}  // namespace
