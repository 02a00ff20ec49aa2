// Records E03 to E13: exact lines in both layouts, placeholders, the
// taxpayer registrations, and the ranges of the reductions and totalizers.
#include <gtest/gtest.h>

#include "RegFileFixture.h"
#include "platform/Clock.h"

namespace cotepetest {
namespace {

// Fills a generator with registrations, reductions and other records, calls one record writer at a
// time and compares the returned lines with text built field by field. The writers read shared
// state of the generator: layout version, generation mode, period or number range, CAT52 flag and
// the lists of records. That state carries over from one step of a test to the next, so the order
// of the setters matters. Records whose text is the same in both layouts mostly go through
// LinesOfBothLayouts; E10, E11 and E12 are compared per version, because some of their counters
// grow from six to nine digits.
class E03E13Test : public RegFileTest {
 protected:
  // Three registrations: numbers 01, 01 and 02.
  void ThreeUsers() {
    // The three records differ in every value a line can show, so an expected line tells which
    // record it came from. The two date and time pairs are a minute apart (080000 and 080100) to
    // tell them apart as well.
    m.users_.push_back(MakeUser("11111111000111", "IE-ONE", 1, "20230101", "080000", "000000000000100000",
                                "CODEWORD01", "01", "R$", "20230101", "080100"));
    // The CNPJ has punctuation and just ten digits, and the currency symbol starts with a blank;
    // both must be normalized before they are written.
    m.users_.push_back(MakeUser("12.345.678/90", "IE-TWO", 5, "20230601", "090000", "000000000000200000",
                                "CODEWORD02", "01", " A", "20230601", "090100"));
    m.users_.push_back(MakeUser("98765432000110", "IE-THREE", 9, "20240101", "100000", "000000000000300000",
                                "CODEWORD03", "02", "R$", "20240101", "100100"));
  }
  // CRZ 10 to 13 with COO 100 to 130 in steps of ten. For a period of March 2024 the first lies
  // just before it and the second on its first day; the last two test the missing dates.
  void Reductions() {
    m.reducaoZ_.push_back(MakeZ(10, 2, 100, "20240229", "20240229", "230000", "00000000010000", "00000000000001"));
    m.reducaoZ_.push_back(MakeZ(11, 2, 110, "20240301", "20240301", "230000", "00000000012345", "00000000000002"));
    // A reduction without a movement date of its own.
    m.reducaoZ_.push_back(MakeZ(12, 2, 120, "19700101", "20240215", "220000", "00000000000500", "00000000000003"));
    // Neither a movement date nor a date.
    m.reducaoZ_.push_back(MakeZ(13, 2, 130, "19700101", "        ", "      ", "00000000000000", "00000000000004"));
  }
};

TEST_F(E03E13Test, E03OnRequestFromTheLastRegistration) {
  ThreeUsers();
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE03).empty());  // not requested
  // The request flag stays set for the rest of the test, so the empty result after dataRead_ is
  // cleared comes from that field alone.
  m.e03Requested_ = 1;
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    const std::vector<std::string> lines = m.Lines(&CRegManager::WriteE03);
    ASSERT_EQ(lines.size(), 1u);
    // E03 takes number, date, time, CNPJ, IE and grand total from the third record; its time is
    // the first pair's 100000, not 100100.
    EXPECT_EQ(lines[0], Head(3) + "01" + "20240101" + "100000" + "98765432000110" + Pad("IE-THREE", 14) +
                            "000000000000300000");
  }
  m.dataRead_ = 0;
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE03).empty());
}

TEST_F(E03E13Test, RegistrationsOfTheSameTaxpayerCountOnce) {
  ThreeUsers();
  // E04: every record but the last, the first skipped (the second has its
  // number): one line, of the second record, its CNPJ reduced to digits.
  const std::vector<std::string> e04 = m.LinesOfBothLayouts(&CRegManager::WriteE04);
  ASSERT_EQ(e04.size(), 1u);
  // The ten digits of "12.345.678/90" are filled with zeros on the left to fourteen:
  // 00001234567890. The CRO 5 and the total 200000 also belong to the second record.
  EXPECT_EQ(e04[0], Head(4) + "01" + "20230601" + "090000" + "00001234567890" + Pad("IE-TWO", 14) + "000005" +
                        "000000000000200000");
  // E05 and E06: the second and the third record.
  const std::vector<std::string> e05 = m.LinesOfBothLayouts(&CRegManager::WriteE05);
  ASSERT_EQ(e05.size(), 2u);
  // E05 and E06 print the second date and time pair of the record, hence 100100 here where E03
  // prints 100000.
  EXPECT_EQ(e05[1], Head(5) + "98765432000110" + "20240101" + "100100" + "CODEWORD03");
  const std::vector<std::string> e06 = m.LinesOfBothLayouts(&CRegManager::WriteE06);
  ASSERT_EQ(e06.size(), 2u);
  // A currency symbol " A" moves to the front.
  EXPECT_EQ(e06[0].substr(44 + 14 + 14), "A   ");
  EXPECT_EQ(e06[1], Head(6) + "98765432000110" + "20240101" + "100100" + "R$  ");
  // In the detail-tape modes the CNPJ is the identification's.
  m.generationMode_ = kCotepeModeDetailTape;
  EXPECT_EQ(m.Lines(&CRegManager::WriteE05).at(0).substr(44, 14), "12345678000195");
}

TEST_F(E03E13Test, OneRegistrationGivesTheE04Placeholder) {
  ThreeUsers();
  // With a single record, the last one that E04 leaves out is also the first, so no registration
  // remains and the placeholder is written: blanks for texts and dates, zeros for numbers.
  m.users_.resize(1);
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    const std::vector<std::string> e04 = m.Lines(&CRegManager::WriteE04);
    ASSERT_EQ(e04.size(), 1u);
    EXPECT_EQ(e04[0], Head(4) + "00" + std::string(8, ' ') + std::string(6, ' ') + "00000000000000" +
                          std::string(14, ' ') + "000000" + "000000000000000000");
  }
  // E05 and E06 do not leave out the last record, so the same single registration still gives each
  // of them a line.
  EXPECT_EQ(m.Lines(&CRegManager::WriteE05).size(), 1u);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE06).size(), 1u);
  // The placeholder needs at least one registration; an empty list gives no E04 line at all.
  m.users_.clear();
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE04).empty());
}

TEST_F(E03E13Test, E07ListsVersionsOnlyWhenThereAreTwoOrMore) {
  CotepeSoftwareVersionRecord v;
  Put(v.version, "01.00.03  ");
  Put(v.date, "20230115");
  // A lone version is not listed itself: the line has blanks in place of its number and date.
  m.versions_.push_back(v);
  const std::string placeholder = Head(7) + std::string(10, ' ') + std::string(8, ' ');
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE07), std::vector<std::string>{placeholder});
  m.SetCat52(true);  // written also under CAT52
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE07), std::vector<std::string>{placeholder});
  Put(v.version, "01.01.00  ");
  Put(v.date, "20240120");
  // The list holds copies, so v can be refilled for the second entry without changing the first.
  // From two entries on, the first version is listed too.
  m.versions_.push_back(v);
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE07),
            (std::vector<std::string>{Head(7) + "01.00.03  20230115", Head(7) + "01.01.00  20240120"}));
}

TEST_F(E03E13Test, E08DevicesAndOnlyTheFirstWithoutReductions) {
  CotepeMfdDeviceRecord first, second;
  Put(first.serialNumber, "MFD0000001");
  Put(second.serialNumber, "MFD0000002");
  std::memcpy(second.cnpj, "12345678000195", 14);
  m.devices_ = {first, second};
  // The first device has no CNPJ set, which comes out as fourteen zeros. The second one appears
  // once reductions exist.
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE08),
            std::vector<std::string>{Head(8) + "00000000000000" + Pad("MFD0000001", 20)});
  Reductions();
  const std::vector<std::string> lines = m.LinesOfBothLayouts(&CRegManager::WriteE08);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], Head(8) + "12345678000195" + Pad("MFD0000002", 20));
}

TEST_F(E03E13Test, E09RestartsAndItsPlaceholderOutsideCat52) {
  const std::string placeholder = Head(9) + "000000" + std::string(8, ' ') + std::string(6, ' ') + " ";
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE09), std::vector<std::string>{placeholder});
  // CAT52 suppresses the placeholder, not the record: the restart added below is still written
  // while the flag is on.
  m.SetCat52(true);
  EXPECT_TRUE(m.LinesOfBothLayouts(&CRegManager::WriteE09).empty());
  CotepeInterventionRecord restart;
  PutCounter(restart.cro, 3);
  Put(restart.date, "20240105");
  Put(restart.time, "080000");
  restart.dataLoss = 'S';
  m.interventions_.push_back(restart);
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE09),
            std::vector<std::string>{Head(9) + "000003" "20240105" "080000" "S"});
}

TEST_F(E03E13Test, E10PrintsWithCounterWidths) {
  // Without prints the placeholder already follows the layout: in version 2 both COO fields have
  // nine zeros, while the sequence keeps six digits.
  m.SetFileVersion(2);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE10),
            std::vector<std::string>{Head(10) + "000000" + std::string(8, ' ') + "000000000" "000000000" +
                                     "00000000000000"});
  CotepeMfdPrintRecord print;
  PutCounter(print.sequence, 1);
  Put(print.date, "20240110");
  PutCounter(print.firstCoo, 12);
  PutCounter(print.lastCoo, 345);
  // A CNPJ of blanks must come out as fourteen zeros, not as blanks.
  std::memcpy(print.cnpj, "              ", 14);  // no taxpayer in force
  m.prints_.push_back(print);
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    EXPECT_EQ(m.Lines(&CRegManager::WriteE10),
              std::vector<std::string>{Head(10) + "000001" "20240110" +
                                       (version == 2 ? "000000012" "000000345" : "000012" "000345") +
                                       "00000000000000"});
  }
  // The print is still in the list, so the empty result shows that dataRead_ stops the record
  // before the list or the placeholder is used.
  m.dataRead_ = 0;
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE10).empty());
}

TEST_F(E03E13Test, E11CountersInBothLayouts) {
  // Fields 16 and 17 come from the clock, so it is fixed here; 18:30:00 UTC is expected as 183000,
  // with no shift of zone.
  platform::SetNowHook([] { return std::int64_t{1709404200}; });  // 02/03/2024 18:30:00 UTC
  Reductions();
  ThreeUsers();
  CotepeMfdPrintRecord print;
  PutCounter(print.sequence, 3);
  m.prints_.push_back(print);
  Put(m.fileTexts_.gnf, "000007");
  Put(m.fileTexts_.ccf, "000050");
  Put(m.fileTexts_.grg, "000003");
  // The grand total, 300000, is that of the last registration.
  const std::string tail = "000000000000300000" "20240302" "183000";  // 15 to 17
  m.SetFileVersion(1);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE11),
            std::vector<std::string>{Head(11) +
                                     "000013"    // 5: CRZ of the last reduction
                                     "000002"    // 6: its CRO
                                     "000130"    // 7: its COO
                                     "000007"    // 8: GNF
                                     "000050"    // 9: CCF
                                     "000000"    // 10
                                     "000000"    // 11
                                     "000003"    // 12: GRG
                                     "000000"    // 13
                                     "000003" +  // 14: the last detail-tape print
                                     tail});
  // Version 2: seven counters of nine digits, field 14 after field 7; the
  // E03 request moves the CCF from field 9 to field 11.
  m.SetFileVersion(2);
  // With the request set, the 50 of the CCF leaves field 9, which becomes nine zeros, and appears
  // in field 11 as 000000050.
  m.e03Requested_ = 1;
  EXPECT_EQ(m.Lines(&CRegManager::WriteE11),
            std::vector<std::string>{Head(11) + "000013" "000002" "000000130" "000003" "000000007" "000000000" +
                                     "000000" "000000050" "000000003" "000000" + tail});
  // Outside mode 0 the counters are the caller's texts, zeros when empty.
  m.SetFileVersion(1);
  // The reductions are still loaded, yet CRZ becomes the text 21 instead of 13, and CRO and COO
  // fall to zeros because their texts are empty.
  m.generationMode_ = kCotepeModeDetailTape;
  Put(m.fileTexts_.crz, "000021");
  const std::string line = m.Lines(&CRegManager::WriteE11).at(0);
  EXPECT_EQ(line.substr(44, 18), "000021" "000000" "000000");
  // Ten counters of six digits follow the 44 characters of the head in version 1, so the grand
  // total starts at 104.
  EXPECT_EQ(line.substr(104, 18), "000000000000000000");  // no grand-total text
  // The hook is not part of the fixture; left in place, it would keep the clock fixed for later
  // tests in the same process.
  platform::SetNowHook({});
}

TEST_F(E03E13Test, E12ReductionsOfAPeriod) {
  Reductions();
  Period("20240301", "20240331");
  m.SetRange(0, 0, kCotepeRangeDates);
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    const std::vector<std::string> lines = m.Lines(&CRegManager::WriteE12);
    // CRZ 11 by its date; CRZ 12 by its movement date "19700101", dated
    // by the reduction; CRZ 13 has no valid date.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Head(12) + "01" "000011" + (version == 2 ? "000000110" : "000110") +
                            "000002" "20240301" "20240301" "230000" "00000000012345" "N");
    EXPECT_EQ(lines[1].substr(44, 2 + 6), "01" "000012");
    // Both dates print as 20240215 although that day is before the period. They start after head,
    // user number, CRZ, COO and CRO: 44 + 2 + 6 + 6 + 6 = 64, or 67 with a COO of nine digits.
    EXPECT_EQ(lines[1].substr(version == 2 ? 67 : 64, 16), "20240215" "20240215");
  }
}

TEST_F(E03E13Test, E12ByNumbersAndItsPlaceholder) {
  Reductions();
  // Both ends of a number range are included: 11 and 12 give two lines.
  m.SetRange(11, 12, kCotepeRangeNumbers);
  std::vector<std::string> lines = m.Lines(&CRegManager::WriteE12);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(46, 6), "000011");
  EXPECT_EQ(lines[1].substr(46, 6), "000012");
  // Outside the kinds 0 and 1 every reduction is written.
  m.SetRange(0, 0, kCotepeRangeWhole);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE12).size(), 4u);

  // A valid range that matches nothing gives the placeholder, unlike an invalid period, which
  // gives no line.
  m.SetRange(50, 60, kCotepeRangeNumbers);
  const std::string placeholder = Head(12) + "00" "000000" "000000" "000000" + std::string(8, ' ') +
                                  std::string(8, ' ') + std::string(6, ' ') + "00000000000000" " ";
  EXPECT_EQ(m.Lines(&CRegManager::WriteE12), std::vector<std::string>{placeholder});
  m.SetCat52(true);
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE12).empty());
  // An invalid period gives no line at all, placeholder included.
  m.SetCat52(false);
  m.SetRange(0, 0, kCotepeRangeDates);
  Period("        ", "        ");
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE12).empty());
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE13).empty());
}

TEST_F(E03E13Test, E13TotalizersDatedByTheirReductions) {
  Reductions();
  auto totalizer = [](int crz, const char* code, const char* value, const char* date) {
    CotepeTotalizerRecord t;
    Put(t.userNumber, "01");
    PutCounter(t.crz, crz);
    Put(t.code, code);
    Put(t.value, value);
    Put(t.date, date);
    return t;
  };
  // With CRZ 10 dated by its reduction of 29/02, it falls outside the March period used below.
  m.totalizers_ = {totalizer(10, "01T1800", "0000000001000", "20240229"),
                   totalizer(11, "F1   ", "0000000002000", "20240301"),
                   // Its reduction is not in the list: it keeps the date of
                   // the totalizer before it.
                   totalizer(99, "DT   ", "0000000000050", "20240229")};
  Period("20240301", "20240331");
  m.SetRange(0, 0, kCotepeRangeDates);
  // In this mode CRZ 99 takes over 01/03 from CRZ 11 and is written, although its own date is
  // 29/02. The order of the list therefore decides the result.
  m.generationMode_ = kCotepeModeBoth;
  std::vector<std::string> lines = m.LinesOfBothLayouts(&CRegManager::WriteE13);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Head(13) + "01" "000011" "F1     " "0000000002000");
  EXPECT_EQ(lines[1], Head(13) + "01" "000099" "DT     " "0000000000050");
  // Mode 0: each totalizer's own date.
  m.generationMode_ = kCotepeModeFiscalMemory;
  lines = m.LinesOfBothLayouts(&CRegManager::WriteE13);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(46, 6), "000011");

  m.totalizers_.clear();
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE13),
            std::vector<std::string>{Head(13) + "00" "000000" + std::string(7, ' ') + "0000000000000"});
}

}  // namespace
}  // namespace cotepetest
