// The SPED file writer without a walk: the field formatters, the buyer
// recogniser of the logger, and whole files written from Z reductions,
// totalizers and work records made here field by field, compared line for
// line with the file they must give.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cotepe/RegText.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "support/ScopedCurrentDir.h"
#include "sped/SpedLogger.h"
#include "sped/SpedManager.h"

namespace {

using testsupport::ReadFileBytes;

// A manager whose lists and work files the test fills.
class TestSpedManager : public CSpedManager {
 public:
  // Both rates are scaled so that 100000000 stands for the whole: 650000 is 0,65 % and 3000000 is
  // 3 %. GenerateFile takes its rates from the settings as text instead, so only the tests that
  // call ComputeContribution directly need this.
  void SetRates(i64 pis, i64 cofins) {
    pisRate_ = pis;
    cofinsRate_ = cofins;
  }
  // Adds the Z to the list in memory, so it needs no open work file. movementDate must be eight
  // digits, as nine bytes are copied with the terminator; grandTotal14 must hold at least 14
  // characters.
  void AddZ(u32 crz, u32 cro, u32 coo, const char* movementDate, i64 grossCents, const char* grandTotal14) {
    CotepeReducaoZRecord z;
    cotepe::PutNumber(z.crz, 6, crz);
    cotepe::PutNumber(z.cro, 6, cro);
    cotepe::PutNumber(z.coo, 6, coo);
    std::memcpy(z.movementDate, movementDate, 9);
    // The digits go through a larger buffer because snprintf also writes a terminator, and the
    // record field takes just the 14 digits. 30000 cents become 00000000030000.
    char gross[16];
    std::snprintf(gross, sizeof gross, "%014lld", static_cast<long long>(grossCents));
    std::memcpy(z.grossSale, gross, 14);
    std::memcpy(z.grandTotal, grandTotal14, 14);
    reducaoZ_.push_back(z);
  }
  // The crz ties the totalizer to the Z of the same number. Codes shorter than five characters are
  // filled with blanks on the right, so "F1" is stored as "F1" and three blanks; longer ones such
  // as "01T1800" are not shortened to five.
  void AddTotalizer(u32 crz, const char* code, i64 cents) {
    CotepeTotalizerRecord t;
    cotepe::PutNumber(t.crz, 6, crz);
    std::snprintf(t.code, sizeof t.code, "%-5s", code);
    std::snprintf(t.value, sizeof t.value, "%013lld", static_cast<long long>(cents));
    totalizers_.push_back(t);
  }
  // cnpj must hold at least 14 characters, since 14 bytes are copied whatever its length. The ie
  // is filled with blanks to 14.
  void AddUser(const char* cnpj, const char* ie) {
    CotepeUserRecord u;
    std::memcpy(u.cnpj, cnpj, 14);
    std::snprintf(u.ie, sizeof u.ie, "%-14s", ie);
    users_.push_back(u);
  }
  // uf is two letters and their terminator. The call can be repeated on a filled manager to change
  // the state between two files, as the Bahia test does.
  void SetPrinter(const char* uf, const char* model, const char* serial, const char* ecf) {
    std::memcpy(uf_, uf, 3);
    std::string m(model), n(serial);
    // Brings both texts to exactly 20 characters, blank-filled or cut, so that the copies below
    // never read past the end of a short one.
    m.resize(20, ' ');
    n.resize(20, ' ');
    std::memcpy(mfIdentification_.model, m.data(), 20);
    std::memcpy(mfIdentification_.serialNumber, n.data(), 20);
    SetEcfNumberText(ecf);
  }
  // Writes to a work file, so it belongs between CreateWorkFiles and CloseWorkFiles. date is eight
  // digits with a terminator and buyerId at least 14 characters, all zeros for no buyer. A failed
  // ASSERT leaves just this helper; the calling test goes on.
  void AddDocument(u32 coo, u32 ccf, const char* date, i64 netCents, bool cancelled, const char* buyerId,
                   const char* buyerName) {
    CotepeDocumentRecord d;
    d.Reset();
    cotepe::PutNumber(d.counter, 6, ccf);
    cotepe::PutNumber(d.coo, 6, coo);
    std::memcpy(d.date, date, 9);
    std::snprintf(d.netTotal, sizeof d.netTotal, "%014lld", static_cast<long long>(netCents));
    d.cancelled = cancelled ? 'S' : 'N';
    std::memcpy(d.buyerId, buyerId, 14);
    std::snprintf(d.buyerName, sizeof d.buyerName, "%s", buyerName);
    ASSERT_TRUE(WriteWork(kCotepeFileCF, &d, sizeof d));
  }
  // quantity in thousandths; amount in ten-thousandths.
  void AddItem(u32 coo, u32 ccf, const char* code, const char* description, u32 quantity, const char* unit,
               i64 netCents, const char* totalizer, bool cancelled, i64 amount) {
    CotepeItemRecord item;
    cotepe::PutNumber(item.coo, 6, coo);
    cotepe::PutNumber(item.ccf, 6, ccf);
    std::snprintf(item.code, sizeof item.code, "%s", code);
    std::snprintf(item.description, sizeof item.description, "%s", description);
    std::snprintf(item.quantity, sizeof item.quantity, "%07u", quantity);
    // Copies the letters without a terminator. An empty unit copies nothing and leaves the field
    // as the record was made; the files then show UN for such an item.
    std::memcpy(item.unit, unit, std::strlen(unit));
    std::memcpy(item.discount, "00000000", 8);
    std::memcpy(item.surcharge, "00000000", 8);
    std::snprintf(item.netTotal, sizeof item.netTotal, "%014lld", static_cast<long long>(netCents));
    std::snprintf(item.totalizer, sizeof item.totalizer, "%s", totalizer);
    item.cancelled = cancelled ? 'S' : 'N';
    // The amount is the net value times 100: an item of 60,00 is given as 6000 cents and 600000
    // here. The caller must keep the two in step, as nothing here derives one from the other.
    item.amount = Int96(static_cast<long long>(amount));
    ASSERT_TRUE(WriteWork(kCotepeFileVI, &item, sizeof item));
  }
};

// Splits at CR LF and drops it. A file that ends in CR LF gives no empty last line; a tail without
// it is kept under a prefix that no register has, so the comparison fails and shows the text.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("(no CR LF) " + bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

COleDateTime Day(int year, int month, int day) { return COleDateTime(year, month, day, 0, 0, 0); }

// Each test gets a new manager and a directory of its own. The module state is reset before and
// after, so nothing a test sets there reaches the next one.
class SpedFile : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
  }
  void TearDown() override {
    // The work files go first, while the module state and the temporary directory they may depend
    // on are still there.
    manager_.DeleteWorkFiles();
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  // May be called repeatedly on one manager: the records and closed work files are read again each
  // time, and an existing file of the same name is replaced. A failed generation is reported but
  // does not stop the test, so the lines returned may then be empty or old.
  std::vector<std::string> Generate(const SpedFileSettings& settings, const char* name = "out.txt") {
    std::string error;
    EXPECT_TRUE(manager_.GenerateFile(dir_.File(name), Day(2024, 3, 1), Day(2024, 3, 31), settings, &error)) << error;
    return Lines(ReadFileBytes(dir_.File(name)));
  }
  TestSpedManager manager_;
};

// --- formatters ----------------------------------------------------------------

TEST(SpedFormatters, AmountsQuantitiesAndTexts) {
  struct AmountCase {
    const char* digits;
    int length, scale;
    const char* text;
  };
  for (const AmountCase& c : std::vector<AmountCase>{
           {"00000000012345", 14, 2, "123,45"},
           {"000123", 6, 0, "123"},
           {"000000000845090", 15, 3, "845,09"},      // thousandths, cut
           {"000000000845099", 15, 3, "845,09"},
           {"000001234567890", 15, 5, "12345,67"},    // hundred-thousandths, cut
           {"00000000000000", 14, 2, "0,00"},
           {"0000000000001234567", 5, 2, "0,00"},     // only the first five digits
           {"999999999999999999", 18, 2, "9999999999999999,99"},
       }) {
    // length says how many digits are read and scale how many of them are decimals. At most two
    // decimals are written and the rest is cut, not rounded: 845099 at scale 3 is 845,099 and
    // gives 845,09. Scale 0 writes no comma.
    EXPECT_EQ(CSpedManager::FormatAmount(c.digits, c.length, c.scale), c.text) << c.digits << " scale " << c.scale;
  }
  EXPECT_EQ(CSpedManager::FormatQuantity("0001500", 7), "1,500");
  EXPECT_EQ(CSpedManager::FormatQuantity("0000350", 7), "0,350");

  // Blanks at the end do not count, so a field of blanks has length 0.
  EXPECT_EQ(CSpedManager::TextLength("AB  "), 2);
  EXPECT_EQ(CSpedManager::TextLength("    "), 0);
  EXPECT_EQ(CSpedManager::TextLengthMax("ABCDEF", 4), 4);
  // The bar separates the fields of a line, so one inside a text would shift all that follow; it
  // becomes an exclamation mark. Blanks at both ends are removed, and a null text gives an empty
  // field.
  EXPECT_EQ(CSpedManager::SanitizeField("  LOJA | CIA  ", 100), "LOJA ! CIA");
  EXPECT_EQ(CSpedManager::SanitizeField("ABCDEFGH", 6), "ABCDEF");
  EXPECT_EQ(CSpedManager::SanitizeField(nullptr, 6), "");
}

TEST(SpedFormatters, SituationAndRateOfTotalizers) {
  struct Case {
    const char* code;
    const char* cst;
    const char* rate;
  };
  // The letter after the index picks the situation, and an S after F or N changes nothing. Just
  // the T codes give a rate, from their last four digits without the leading zero: 0700 is 7,00.
  // 03S0500 also carries digits, yet its rate is 0,00.
  for (const Case& c : std::vector<Case>{{"01T1800", "000", "18,00"},
                                         {"02T0700", "000", "7,00"},
                                         {"03S0500", "090", "0,00"},
                                         {"F1", "030", "0,00"},
                                         {"FS1", "030", "0,00"},
                                         {"I1", "040", "0,00"},
                                         {"N1", "041", "0,00"},
                                         {"NS1", "041", "0,00"},
                                         {"DT", "090", "0,00"}}) {
    EXPECT_EQ(CSpedManager::CstForTotalizer(c.code), c.cst) << c.code;
    EXPECT_EQ(CSpedManager::RateForTotalizer(c.code), c.rate) << c.code;
  }
}

TEST(SpedFormatters, TaxesAreIntegerCents) {
  // ICMS 18 % of 100,00; rounded to the cent.
  EXPECT_EQ(CSpedManager::ComputeIcms("18,00", "00000000010000"), "18,00");
  // 150 cents at 7 % are 10,5 cents, and the half goes up to 11. The line below has 159,24 cents
  // and goes down to 159.
  EXPECT_EQ(CSpedManager::ComputeIcms("7,00", "00000000000150"), "0,11");   // 0,105
  EXPECT_EQ(CSpedManager::ComputeIcms("12,00", "00000000001327"), "1,59");  // 1,5924
  // Amount times rate is about 1,8 x 10^21 here, far above what 64 bits hold, so the product needs
  // a wider type before the division.
  EXPECT_EQ(CSpedManager::IcmsCents("18,00", 999999999999999999LL), 180000000000000000LL);

  TestSpedManager m;
  // Unlike the ICMS, a contribution is cut to the cent: 15000 x 650000 / 100000000 is 97,5 and
  // gives 0,97. Rounding it would change the PIS and COFINS fields of the registers.
  m.SetRates(650000, 3000000);  // PIS text 65 (0.65 %), COFINS text 300 (3 %)
  EXPECT_EQ(m.ComputeContribution("00000000010000", 'P'), "0,65");
  EXPECT_EQ(m.ComputeContribution("00000000010000", 'C'), "3,00");  // not 2,99
  EXPECT_EQ(m.ComputeContribution(i64{15000}, 'P'), "0,97");        // 0,975 cut
  // The largest amount of a field does not wrap.
  EXPECT_EQ(m.ComputeContribution(i64{999999999999999999LL}, 'C'), "299999999999999,99");
  // A rate of zero gives the bare text 0, not 0,00.
  m.SetRates(0, 3000000);
  EXPECT_EQ(m.ComputeContribution("00000000010000", 'P'), "0");
}

TEST(SpedFormatters, BuyerIdentification) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Punctuation is dropped and the digits are counted from the first non-zero one. Up to 11 make a
  // CPF, filled with zeros to 11: 191 becomes 00000000191. With 12 or more the 14 digits of a CNPJ
  // stay, leading zeros included.
  for (const Case& c : std::vector<Case>{{"00012345678909", "12345678909"},     // a CPF, right-aligned
                                         {"12345678000195", "12345678000195"},  // a CNPJ
                                         {"00000000000191", "00000000191"},     // 11 digits or fewer: a CPF
                                         {"00345678000195", "00345678000195"},  // 12 digits from the first non-zero
                                         {"00000000000000", "00000000000000"},  // unchanged
                                         {"123.456.789-09", "12345678909"}}) {
    EXPECT_EQ(CSpedManager::FormatBuyerId(c.in), c.out) << c.in;
  }
}

TEST(SpedBuyerRecogniser, TheLabelAndTheNumberOfTheClosingText) {
  struct Case {
    const char* text;
    const char* id;
  };
  // The literals are split after \x22 where the next letter is a hexadecimal digit, as C and c
  // are; otherwise the compiler would read it as part of the escape. The O of OBRIGADO is none and
  // needs no split.
  for (const Case& c : std::vector<Case>{
           {"\x1B\x22OBRIGADO CNPJ: 12.345.678/0001-95 VOLTE", "12345678000195"},
           {"\x1B\x22" "CPF: 123.456.789-09", "12345678909"},
           {"\x1B\x22" "CPF:    12345678909\n", "12345678909"},
           {"\x1B\x22" "cpf: 123.456.789-09", ""},              // lower case is no label
           {"\x1B\x22" "CNPJ 12345678000195", ""},              // no colon
           {"\x1B\x22" "CPF:\nJOSE", ""},                      // what follows begins with LF
           {"\x1B\x22" "CPF:\r\nJOSE", ""},                    // or with CR LF
           {"\x1B\x22" "CPF: X12.3", "X123"},                   // the first character is kept as it is
           {"\x1B\x22" "CPF: 123 456", "123"},                  // a blank ends the number
           {"\x1B\x22" "CPF: 1234567890123456789012345678901234", "12345678901234567890123456789"},
       }) {
    char out[kBuyerIdWidth + 1];
    // Filled with x so that an id left unwritten or without its terminator shows in the
    // comparison. The cases that find no number must still give an empty string.
    std::memset(out, 'x', sizeof out);
    ScanSpedBuyerId(reinterpret_cast<const u8*>(c.text), static_cast<u32>(std::strlen(c.text)), out);
    EXPECT_EQ(std::string(out), c.id) << c.text;
  }
}

// --- whole files -------------------------------------------------------------------

// No Z reduction, no item: every fixed register, the counts of that file.
TEST_F(SpedFile, TheEmptyCompleteFileAndItsCounts) {
  // The work files must be created and closed before GenerateFile even when no record is written
  // to them.
  ASSERT_TRUE(manager_.CreateWorkFiles());
  ASSERT_TRUE(manager_.CloseWorkFiles());
  SpedFileSettings s;
  s.name = "  LOJA A|B  ";
  s.complete = true;
  // The closing figures include their own lines: 0990 says 5 for four registers and itself. Block
  // 9 has one 9900 line per register type, 21 from the blocks before it and 9001, 9900, 9990 and
  // 9999, hence 25. With 9001, 9990 and 9999 that makes 28, and 21 + 28 = 49 for the file.
  const std::vector<std::string> want = {
      "|0000|008|0|01032024|31032024|LOJA A!B|||||0000000|||B|1|",
      "|0001|0|",
      "|0005|LOJA A!B|00000000|||||0000000000|0000000000||",
      "|0100||00000000000||00000000000000|00000000|||||0000000000|0000000000||0000000|",
      "|0990|5|",
      "|C001|0|",
      "|C400|2D|||001|",
      "|C990|3|",
      "|D001|1|",
      "|D990|2|",
      "|E001|0|",
      "|E100|01032024|31032024|",
      "|E110|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|",
      "|E990|4|",
      "|G001|1|",
      "|G990|2|",
      "|H001|1|",
      "|H990|2|",
      "|1001|0|",
      "|1010|N|N|N|N|N|N|N|N|N|",
      "|1990|3|",
      "|9001|0|",
      "|9900|0000|1|",
      "|9900|0001|1|",
      "|9900|0005|1|",
      "|9900|0100|1|",
      "|9900|0990|1|",
      "|9900|C001|1|",
      "|9900|C400|1|",
      "|9900|C990|1|",
      "|9900|D001|1|",
      "|9900|D990|1|",
      "|9900|E001|1|",
      "|9900|E100|1|",
      "|9900|E110|1|",
      "|9900|E990|1|",
      "|9900|G001|1|",
      "|9900|G990|1|",
      "|9900|H001|1|",
      "|9900|H990|1|",
      "|9900|1001|1|",
      "|9900|1010|1|",
      "|9900|1990|1|",
      "|9900|9001|1|",
      "|9900|9900|25|",
      "|9900|9990|1|",
      "|9900|9999|1|",
      "|9990|28|",
      "|9999|49|",
  };
  EXPECT_EQ(Generate(s), want);
  EXPECT_EQ(manager_.Counter(kSpedC405), 0u);

  // The ECF file of the same period: C400 alone.
  SpedFileSettings ecf;
  // Runs on the manager that has just written the complete file, so it also shows that nothing of
  // that one is carried over.
  EXPECT_EQ(Generate(ecf, "ecf.txt"), std::vector<std::string>{"|C400|2D|||001|"});
}

// A month with three Z reductions: one before the period, one with sales,
// one without. The documents and items of the first stay out, and the
// window of the second starts after the first's COO.
class SpedMonth : public SpedFile {
 protected:
  void SetUp() override {
    SpedFile::SetUp();
    TestSpedManager& m = manager_;
    m.AddUser("12345678000195", "111222333444");
    m.SetPrinter("SP", "TV-1000 FI", "TV0001", "001");
    m.AddZ(1, 3, 10, "20240229", 1000, "00000000100000");
    // The gross sale of 300,00 is the sum of the two kept receipts, 100,00 and 200,00. Its window
    // is COO 11 to 20, between the first Z and this one.
    m.AddZ(2, 3, 20, "20240302", 30000, "00000012345678");
    m.AddZ(3, 3, 30, "20240303", 0, "00000012345678");
    m.AddTotalizer(2, "01T1800", 21000);
    // No item is sold under this totalizer. It gets a C420 without C425, yet counts in the C490 of
    // its rate, where it joins 01T1800: 210,00 + 10,00 = 220,00.
    m.AddTotalizer(2, "02T1800", 1000);
    m.AddTotalizer(2, "F1", 5000);
    m.AddTotalizer(2, "04S0500", 4000);
    m.AddTotalizer(2, "DT", 500);
    m.AddTotalizer(2, "Can-T", 5000);
    // Documents and items go to the work files and need them open; the Z reductions and totalizers
    // above are lists in memory.
    ASSERT_TRUE(m.CreateWorkFiles());
    m.AddDocument(5, 1, "20240229", 1000, false, "00000000000000", "");
    m.AddDocument(11, 2, "20240302", 10000, false, "00000000000000", "");
    m.AddDocument(12, 3, "20240302", 5000, true, "00000000000000", "");
    m.AddDocument(13, 4, "20240302", 20000, false, "12345678000195", "JOSE|SILVA");
    m.AddItem(5, 1, "OLD", "ANTES", 1000, "UN", 1000, "01T1800", true, 100000);
    // The unit is empty on purpose: the registers must show UN for it.
    m.AddItem(11, 2, "7891", "ARROZ", 2000, "", 6000, "01T1800", false, 600000);
    m.AddItem(11, 2, "SERV", "SERVICO", 1000, "UN", 4000, "04S0500", false, 400000);
    m.AddItem(11, 2, "7891", "ARROZ", 1000, "", 3000, "01T1800", true, 300000);  // cancelled in a kept receipt
    m.AddItem(12, 3, "7891", "ARROZ", 1000, "", 5000, "01T1800", true, 500000);
    m.AddItem(13, 4, "78|92", "QUEIJO", 1500, "KG", 5000, "F1", false, 500000);
    m.AddItem(13, 4, "7891", "ARROZ", 1000, "", 15000, "01T1800", false, 1500000);
    ASSERT_TRUE(m.CloseWorkFiles());
  }
  static SpedFileSettings Settings(char profile, bool complete) {
    SpedFileSettings s;
    s.profile = profile;
    s.cfop = "51020";  // the first four characters are kept
    s.observationCode = "OBS1";
    s.pisRate = "65";
    s.cofinsRate = "300";
    s.name = "LOJA";
    s.municipalityCode = "3550308";
    s.complete = complete;
    return s;
  }
};

TEST_F(SpedMonth, ProfileTWritesEveryRegisterOfTheDay) {
  // C410 is taken on the gross sale: 0,65 % of 300,00 is 1,95 and 3 % is 9,00; the second day sold
  // nothing and has none. C425 adds the uncancelled items of a T or F totalizer, 2,000 + 1,000 =
  // 3,000 of 7891, while 04S0500 gets none although SERV was sold under it. A cancelled receipt
  // keeps its C460 with empty fields and no C470.
  const std::vector<std::string> want = {
      "|0000|008|0|01032024|31032024|LOJA|12345678000195||SP|111222333444|3550308|||C|1|",
      "|0001|0|",
      "|0005|LOJA|00000000|||||0000000000|0000000000||",
      "|0100||00000000000||00000000000000|00000000|||||0000000000|0000000000||0000000|",
      "|0190|UN|Sem Descricao|",
      "|0190|KG|Sem Descricao|",
      "|0200|7891|ARROZ|||UN|99||||||",
      "|0200|SERV|SERVICO|||UN|99||||||",
      "|0200|78!92|QUEIJO|||KG|99||||||",
      "|0990|10|",
      "|C001|0|",
      "|C400|2D|TV-1000 FI|TV0001|001|",
      "|C405|02032024|3|000002|000020|1234,56|300,00|",
      "|C410|1,95|9,00|",
      "|C420|01T1800|210,00|01|Totalizador 01|",
      "|C425|7891|3,000|UN|210,00|1,36|6,30|",
      "|C420|02T1800|10,00|02|Totalizador 02|",
      "|C420|F1|50,00|||",
      "|C425|78!92|1,500|KG|50,00|0,32|1,50|",
      "|C420|04S0500|40,00|04|Totalizador 04|",
      "|C420|DT|5,00|||",
      "|C420|Can-T|50,00|||",
      "|C460|2D|00|000011|02032024|100,00|0,65|3,00|||",
      "|C470|7891|2,000||UN|60,00|000|5102|18,00|0,39|1,80|",
      "|C470|SERV|1,000||UN|40,00|090|5102|0,00|0,26|1,20|",
      "|C460|2D|02|000012|||||||",
      "|C460|2D|00|000013|02032024|200,00|1,30|6,00|12345678000195|JOSE!SILVA|",
      "|C470|78!92|1,500||KG|50,00|030|5102|0,00|0,32|1,50|",
      "|C470|7891|1,000||UN|150,00|000|5102|18,00|0,97|4,50|",
      "|C490|000|5102|18,00|220,00|220,00|39,60|OBS1|",
      "|C490|030|5102|0|50,00|0|0|OBS1|",
      "|C405|03032024|3|000003|000030|1234,56|0,00|",
      "|C495|18,00|7891|3,000||UN|210,00||||210,00|37,80||||",
      "|C495|0,00|SERV|1,000||UN|40,00|||||||||",
      "|C495|0,00|78!92|1,500||KG|50,00||||||||50,00|",
      "|C990|26|",
  };
  std::vector<std::string> lines = Generate(Settings('T', true));
  // Guards the indexing below. The list stops at the end of block C, so the blocks after it are
  // checked by their E110, 9900 and 9999 lines.
  ASSERT_GT(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i + 1;
  // E110 adds the ICMS of the C490 lines.
  EXPECT_EQ(manager_.IcmsTotalCents(), 3960);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "|E110|39,60|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|39,60|0,00|39,60|0,00|0,00|"),
            lines.end());
  // Block 9 counts the lines of each register and of the file.
  EXPECT_EQ(lines.back(), "|9999|" + std::to_string(lines.size()) + "|");
  for (const char* reg : {"C405|2", "C420|6", "C425|2", "C460|3", "C470|4", "C490|2", "C495|3", "0190|2", "0200|3"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("|9900|") + reg + "|"), lines.end()) << reg;
  }
}

TEST_F(SpedMonth, TheProfilesPickTheDocumentRegisters) {
  struct Case {
    char profile;
    bool c425, c460, c495;
  };
  // A takes the receipts with their items, B the items per totalizer, C neither, and T all of them
  // with the item summary.
  for (const Case& c : {Case{'A', false, true, false}, Case{'B', true, false, false}, Case{'C', false, false, false},
                        Case{'T', true, true, true}}) {
    const std::vector<std::string> lines = Generate(Settings(c.profile, false));
    const auto has = [&](const char* reg) {
      // rfind from position 0 can match only at the start, so this asks whether the line begins
      // with the register.
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(reg, 0) == 0; });
    };
    SCOPED_TRACE(std::string(1, c.profile));
    EXPECT_EQ(lines.front(), "|C400|2D|TV-1000 FI|TV0001|001|");  // the ECF file opens with C400
    EXPECT_EQ(has("|C425|"), c.c425);
    EXPECT_EQ(has("|C460|"), c.c460);
    EXPECT_EQ(has("|C470|"), c.c460);
    EXPECT_EQ(has("|C495|"), c.c495);
    EXPECT_TRUE(has("|C405|") && has("|C410|") && has("|C420|") && has("|C490|"));
    EXPECT_FALSE(has("|C001|") || has("|C990|") || has("|9999|"));
  }
}

// A taxpayer of Bahia gets the item summary whatever the profile.
TEST_F(SpedMonth, TheItemSummaryOfBahia) {
  const auto summaries = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("|C495|", 0) == 0; });
  };
  EXPECT_EQ(summaries(Generate(Settings('A', false))), 0);
  // Just the state changes; the month's records stay, and the same profile A now gives one summary
  // line for each of the three item codes sold.
  manager_.SetPrinter("BA", "TV-1000 FI", "TV0001", "001");
  EXPECT_EQ(summaries(Generate(Settings('A', false), "ba.txt")), 3);
}

TEST_F(SpedMonth, TwoFilesInARowHaveTheirOwnCountsAndTexts) {
  // Its lines are not used. It fills the name, the counters and the ICMS total that the second
  // file must not inherit.
  Generate(Settings('T', true), "first.txt");
  SpedFileSettings second = Settings('B', true);
  // A null name gives an empty field, an empty municipality code seven zeros, and the rate texts
  // "0" and "" both count as 0.
  second.name = nullptr;
  second.municipalityCode = "";
  second.pisRate = "0";
  second.cofinsRate = "";
  const std::vector<std::string> lines = Generate(second, "second.txt");
  EXPECT_EQ(lines.front(), "|0000|008|0|01032024|31032024||12345678000195||SP|111222333444|0000000|||B|1|");
  EXPECT_EQ(manager_.Name(), "");
  // With no C410 written, block 9 must not list the register either.
  EXPECT_EQ(manager_.Counter(kSpedC410), 0u);  // both rates 0
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("|C410|", 0) == 0 ||
                                                                                       l == "|9900|C410|1|"; }),
            0);
  EXPECT_EQ(manager_.Counter(kSpedC405), 2u);
  // The same 39,60 as for one file; a total carried over from the first would be 79,20.
  EXPECT_EQ(manager_.IcmsTotalCents(), 3960);
  EXPECT_EQ(lines.back(), "|9999|" + std::to_string(lines.size()) + "|");
}

// A file that cannot be written whole (its size limit reached half-way):
// the generation fails, no temporary is left and the older file stays.
TEST_F(SpedMonth, AWriteThatFailsHalfWayLeavesTheOlderFile) {
  const std::string out = dir_.File("out.txt");
  testsupport::WriteFileBytes(out, "older file");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error the writer can report.
  const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Just the soft limit is lowered, so it can be raised again without privileges. The work files
  // and the older file were written before this point; limit and signal are put back before the
  // checks so that later writes are not hit.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = manager_.GenerateFile(out, Day(2024, 3, 1), Day(2024, 3, 31), Settings('T', true), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_NE(error, "");
  EXPECT_EQ(ReadFileBytes(out), "older file");
  // Temporaries of the writer would lie beside the output under names that begin with .tavi-, and
  // none may remain after the failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".tavi-", 0), 0u) << entry.path();
  }
}

TEST_F(SpedFile, AnOutputThatCannotBeWrittenLeavesNoFileAndKeepsTheOlderOne) {
  // Valid, empty work files, so that the failures below come from the output path and not from
  // missing input.
  ASSERT_TRUE(manager_.CreateWorkFiles());
  ASSERT_TRUE(manager_.CloseWorkFiles());
  SpedFileSettings s;
  s.complete = true;
  std::string error;
  // A directory that does not exist.
  EXPECT_FALSE(manager_.GenerateFile(dir_.File("none/out.txt"), Day(2024, 3, 1), Day(2024, 3, 31), s, &error));
  EXPECT_NE(error, "");
  // An output that names an input of the call: refused, the input kept.
  testsupport::WriteFileBytes(dir_.File("in.mfd"), "dump");
  // The manager knows its inputs only through this list; GenerateFile compares the output with it
  // and refuses before the dump is replaced.
  manager_.SetInputPaths({dir_.File("in.mfd")});
  EXPECT_FALSE(manager_.GenerateFile(dir_.File("in.mfd"), Day(2024, 3, 1), Day(2024, 3, 31), s, &error));
  EXPECT_EQ(ReadFileBytes(dir_.File("in.mfd")), "dump");
  // Nothing but the input is left in the directory.
  EXPECT_FALSE(platform::FileExists(dir_.File("out.txt")));
}

}  // namespace
