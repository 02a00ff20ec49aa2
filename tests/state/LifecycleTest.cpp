// The state's life: defaults and resets, the checksum, limits and
// consistency, document times, rounding, the counter head and the printing
// services.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "EmulationTestSupport.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "format/CommandRecord.h"
#include "format/Checksums.h"
#include "platform/ModuleState.h"
#include "fixtures/TempDir.h"
#include "support/Calendar.h"

using emutest::Bytes;
using emutest::M;
using emutest::Text;

namespace {

// Several tests write module-level variables such as g_GuillotineTime, g_TimeRecord and
// g_HeaderTextPieceCount, which outlive the state object of one test. Resetting them on both sides
// keeps a test independent of the order in which the tests run.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }
};

// The seconds of a date and time by the C library's calendar.
EcfTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // The time of day defaults to zero, so At(2009, 6, 15) is midnight. The tests of dayStart depend
  // on this, since a day start is stored as the midnight of its date.
  return EcfTime(testsupport::CalendarSeconds(year, month, day, hour, minute, second));
}

// The reference CRC is first proved on the nine digits whose CRC-32 is well known, so a later
// mismatch points at the state and not at the helper. The covered span is 18706 bytes from offset
// 710, ending at 19416.
TEST_F(LifecycleTest, ChecksumIsTheCrc32FromTheReplayWordOn) {
  ASSERT_EQ(emutest::BitwiseCrc32("123456789", 9), 0xCBF43926u);
  auto s = emutest::NewState();
  s->Initialize();
  EXPECT_EQ(s->checksum, emutest::BitwiseCrc32(Bytes(*s) + 710, 18706));
  EXPECT_TRUE(s->IsChecksumValid());

  // Assigning fields leaves the stored checksum stale. Code that changes the state has to store
  // ComputeChecksum() itself before the state counts as valid again.
  s->coo = 1234;
  s->grandTotal = M("99.99");
  EXPECT_FALSE(s->IsChecksumValid());
  s->checksum = s->ComputeChecksum();
  EXPECT_EQ(s->checksum, emutest::BitwiseCrc32(Bytes(*s) + 710, 18706));
  EXPECT_TRUE(s->IsChecksumValid());
}

TEST_F(LifecycleTest, AnySingleByteChangeBreaksTheChecksum) {
  auto s = emutest::NewState();
  s->Initialize();
  // The offsets include both edges of the covered span: 710 is its first byte and 19415 its last
  // (710 + 18706 - 1). A span short by one byte at either end would fail here.
  for (std::size_t offset : {std::size_t{710}, std::size_t{711}, std::size_t{719}, std::size_t{2222},
                             std::size_t{9000}, std::size_t{15000}, std::size_t{19415}}) {
    // Flipping the same bit twice restores the byte, so each offset is tested against an otherwise
    // valid state and the next round starts balanced.
    Bytes(*s)[offset] ^= 0x01;
    EXPECT_FALSE(s->IsChecksumValid()) << offset;
    Bytes(*s)[offset] ^= 0x01;
    EXPECT_TRUE(s->IsChecksumValid()) << offset;
  }
  // Bytes before the replay word are not covered, except the checksum itself.
  Bytes(*s)[100] ^= 0xFF;
  EXPECT_TRUE(s->IsChecksumValid());
  s->checksum ^= 0x80000000u;
  EXPECT_FALSE(s->IsChecksumValid());
}

TEST_F(LifecycleTest, InitializeGivesTheDefaultsOfAFreshPrinter) {
  auto s = emutest::NewState();
  // A non-zero fill makes the test meaningful: a default that Initialize forgot to write would
  // still show 0x5A, where a zeroed buffer would hide a missing zero. The global time record is
  // filled for the same reason.
  std::memset(Bytes(*s), 0x5A, sizeof(EcfState));
  std::memset(&g_TimeRecord, 0x77, sizeof g_TimeRecord);
  s->Initialize();

  EXPECT_EQ(std::memcmp(Bytes(*s) + 1882, "Dinheiro        ", 16), 0);
  EXPECT_EQ(std::memcmp(Bytes(*s) + 774, "Relat\xA2rio Geral  ", 17), 0);
  EXPECT_EQ(std::memcmp(Bytes(*s) + 712, "010002", 6), 0);
  // Each of the three lines takes 15 bytes with its newline, 45 in all. Comparing 48 also proves
  // that three zero bytes follow the text.
  EXPECT_EQ(std::memcmp(s->clicheText,
                        "CLICH\xD2 linha 1\nCLICH\xD2 linha 2\nCLICH\xD2 linha 3\n\0\0\0", 48),
            0);
  EXPECT_EQ(Bytes(*s)[2414], 10);  // lineSpacing
  EXPECT_EQ(s->cutFeedLines, 4);
  // Index 15 is the sixteenth rate. The flag sits in the third byte of its four-byte entry, the
  // place the raw image in the ResetMemory test computes as 1818 + 15 * 4 + 2.
  EXPECT_EQ(s->taxRates[15].issqn, 1);
  EXPECT_EQ(s->ecfNumber, 1);
  EXPECT_EQ(s->storeNumber, 1);
  EXPECT_EQ(s->replayMode, 0);
  EXPECT_EQ(s->partialCutEnabled, 1);
  EXPECT_EQ(s->compactItemLines, 1);
  EXPECT_EQ(s->autoZReductionDisabled, 1);
  EXPECT_EQ(s->coo, 0u);
  EXPECT_TRUE(s->grandTotal.IsZero());
  EXPECT_EQ(s->headerTextPosition, 0u);
  EXPECT_TRUE(s->IsChecksumValid());
  TimeRecord zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&g_TimeRecord, &zero, sizeof zero), 0);
  EXPECT_EQ(g_GuillotineTime, kDefaultGuillotineTime);
}

// With a replay mode other than 0 the recorded firmware version survives SetDefaults, although the
// mode itself is set back to 0. A number already set (7) is kept, while the store number, not set
// here, becomes 1.
TEST_F(LifecycleTest, SetDefaultsKeepsARecordedFirmwareAndNumbers) {
  auto s = emutest::NewState();
  s->replayMode = 2;
  std::memcpy(s->firmwareVersion, "010101", 6);
  s->ecfNumber = 7;
  s->SetDefaults();
  EXPECT_EQ(std::memcmp(s->firmwareVersion, "010101", 6), 0);
  EXPECT_EQ(s->replayMode, 0);
  EXPECT_EQ(s->ecfNumber, 7);
  EXPECT_EQ(s->storeNumber, 1);
}

// The whole object is compared byte by byte with an image built by hand, so a stray write outside
// the reset span fails as surely as a missing one. The checksum keeps the pattern too: ResetMemory
// does not refresh it, and a caller that needs a valid state must compute it afterwards.
TEST_F(LifecycleTest, ResetMemoryClearsItsSpanAndNothingElse) {
  auto s = emutest::NewState();
  std::memset(Bytes(*s), 0xAB, sizeof(EcfState));

  // The expected image, built field by field from the pattern.
  std::vector<u8> expected(Bytes(*s), Bytes(*s) + sizeof(EcfState));
  // The span must be cleared in the image before the texts and numbers below are placed, because
  // most of them lie inside it (774 to 11472). In the other order the zeros would wipe them.
  std::memset(expected.data() + 774, 0, 10699);  // programming .. 13 bytes into pendingItemText
  std::memset(expected.data() + 764, 0, 4);      // dayStart
  std::memcpy(expected.data() + 1882, "Dinheiro        ", 16);
  std::memcpy(expected.data() + 774, "Relat\xA2rio Geral  ", 17);
  std::memcpy(expected.data() + 2222, "CLICH\xD2 linha 1\nCLICH\xD2 linha 2\nCLICH\xD2 linha 3\n", 45);
  // replayMode keeps its pattern: a reset in a replay stays in the replay
  // (and the firmware stays, the mode not being 0).
  expected[1818 + 15 * 4 + 2] = 1;  // sixteenth rate is ISSQN
  // The old number falls to the span's clearing, so the default 1 replaces the pattern here.
  // SetDefaults alone keeps a number that is already set.
  expected[2408] = 1;               // ecfNumber
  expected[2410] = 1;               // storeNumber
  expected[2414] = 10;              // lineSpacing
  expected[2415] = 4;               // cutFeedLines
  expected[2416] = 1;               // autoZReductionDisabled
  // From here on the offsets lie past the cleared span, so each of these fields is a separate
  // write of the reset and needs its own entry in the image.
  expected[15341] = 1;              // partialCutEnabled
  expected[15365] = 0;              // leftAlignmentEnabled
  expected[15366] = 1;              // compactItemLines
  expected[15368] = 0;              // lowPaperSensorEnabled
  expected[15370] = 0;              // totalCutEnabled
  std::memset(expected.data() + 15371, 0, 84);  // applicationText
  expected[15459] = 0;                          // serviceFlagF
  // These four bytes are the last ones under the checksum, offsets 19412 to 19415. The piece count
  // checked below is module state and is cleared together with this position.
  std::memset(expected.data() + 19412, 0, 4);   // headerTextPosition

  g_HeaderTextPieceCount = 9;
  s->ResetMemory();
  EXPECT_EQ(g_HeaderTextPieceCount, 0u);
  // The assertion stops at the first wrong byte and prints its offset, which is enough to find the
  // field and avoids thousands of follow-up failures.
  for (std::size_t i = 0; i < sizeof(EcfState); ++i) {
    ASSERT_EQ(Bytes(*s)[i], expected[i]) << "offset " << i;
  }
}

// Marks are set in the day's totals, in the documents' data, in two module buffers and in values
// that must survive, so the test shows both what a new day clears and what it carries over.
TEST_F(LifecycleTest, ClearDayStartsANewDay) {
  auto s = emutest::NewState();
  s->Initialize();
  s->coo = 500;
  s->grandTotal = M("1000.00");
  s->cfc = 3;
  s->receiptItemCount = 12;
  s->lastItem.itemNumber = 9;
  s->nonFiscalGnf = 4;
  s->dayFiscalTotals.gross = M("10.00");
  s->dayNonFiscalTotals.sangria = M("1.00");
  s->dayPaymentTotals.sumPaid = M("10.00");
  s->receiptPaymentTotals.change = M("1.00");
  s->fiscalDocumentSeconds = 100;
  s->fiscalDocumentStart = EcfTime(5u);
  s->codeLineCoo = 77;
  s->paymentList.endIndex = 3;
  // dayStart lies at offset 764, outside the zeroed range checked below, so it needs its own mark
  // and its own check.
  s->dayStart = At(2009, 6, 15);
  s->dayFirstDocument.firstCoo = 1;
  g_ReceiptScratch[4095] = 1;
  reinterpret_cast<u8*>(&g_CommandReplayBuffer)[20679] = 1;

  const EcfTime now = At(2009, 6, 16, 8);
  // The returned CRC is the one just stored in the state. ClearDay therefore leaves a valid
  // checksum, unlike ResetMemory.
  const u32 crc = s->ClearDay(now);
  EXPECT_EQ(crc, s->checksum);
  EXPECT_TRUE(s->IsChecksumValid());
  EXPECT_EQ(s->operationStart, now);
  // The raw scan also catches fields of the range that were given no mark above. The end is
  // exclusive, so 11451 is the last byte that has to be zero.
  for (std::size_t i = 2478; i < 11452; ++i) ASSERT_EQ(Bytes(*s)[i], 0) << i;
  EXPECT_EQ(s->paymentList.endIndex, 0);
  EXPECT_EQ(s->dayStart.value, 0u);
  EXPECT_EQ(s->dayFirstDocument.firstCoo, 0u);
  EXPECT_EQ(g_ReceiptScratch[4095], 0);
  EXPECT_EQ(reinterpret_cast<const u8*>(&g_CommandReplayBuffer)[20679], 0);
  // The counters, the grand total and the document links stay.
  EXPECT_EQ(s->coo, 500u);
  EXPECT_EQ(Text(s->grandTotal), Text(M("1000.00")));
  EXPECT_EQ(s->codeLineCoo, 77u);

  // While the state still waits for an operation start, ClearDay stores 0 instead of the given
  // time. GetOperationalTime then answers 0, as its own test shows.
  s->awaitingOperationStart = 1;
  s->ClearDay(now);
  EXPECT_EQ(s->operationStart.value, 0u);
}

// RestartState wipes the totals and the COO but carries over the identification, the CRO and CRZ
// counters, the clock and the intervention mode. Each of them gets a distinctive value, so a
// default could not pass for a kept one.
TEST_F(LifecycleTest, RestartStateKeepsTheIdentityAndCounters) {
  auto s = emutest::NewState();
  s->Initialize();
  std::memcpy(s->identification.cnpj, "12345678000199      ", 20);
  s->identification.mfCounterHead[10] = 3;
  s->cro = 4;
  s->crz = 250;
  s->clock = At(2010, 3, 5, 7, 8, 9);
  s->interventionMode = 1;
  s->grandTotal = M("123.45");
  s->coo = 999;
  s->lineSpacing = 12;
  std::memcpy(s->firmwareVersion, "010101", 6);
  s->replayMode = 1;
  std::memset(&g_CrcBlock988, 0x33, sizeof g_CrcBlock988);
  // A copy is needed because the state is restarted in place. It is compared as raw bytes, which
  // covers every field of the identification.
  const EcfIdentification before = s->identification;

  s->RestartState();
  EXPECT_EQ(std::memcmp(&s->identification, &before, sizeof before), 0);
  EXPECT_EQ(s->cro, 4);
  EXPECT_EQ(s->crz, 250);
  EXPECT_EQ(s->clock, At(2010, 3, 5, 7, 8, 9));
  EXPECT_EQ(s->interventionMode, 1);
  EXPECT_TRUE(s->grandTotal.IsZero());
  EXPECT_EQ(s->coo, 0u);
  // This differs from Initialize, which leaves the line spacing at 10. The feed before the cut is
  // 4 after both.
  EXPECT_EQ(s->lineSpacing, 0);
  EXPECT_EQ(s->cutFeedLines, 4);
  // The recorded version 010101 is replaced even though a replay is running, whereas SetDefaults
  // keeps it in a replay mode.
  EXPECT_EQ(std::memcmp(s->firmwareVersion, "010002", 6), 0);
  EXPECT_EQ(s->taxRates[15].issqn, 1);
  EXPECT_TRUE(s->IsChecksumValid());
  for (std::size_t i = 0; i < sizeof g_CrcBlock988; ++i) {
    ASSERT_EQ(reinterpret_cast<const u8*>(&g_CrcBlock988)[i], 0) << i;
  }
  // The replay goes on in its mode; the guard words are written live only.
  EXPECT_EQ(s->replayMode, 1);
  // The words are still zero from the module reset in SetUp. The second restart, in mode 0, is the
  // one that writes them.
  for (u32 word : g_CommandTableGuardWords) EXPECT_EQ(word, 0u);
  s->replayMode = 0;
  s->RestartState();
  EXPECT_EQ(s->replayMode, 0);
  for (u32 word : g_CommandTableGuardWords) EXPECT_EQ(word, kGuardWordValue);
}

TEST_F(LifecycleTest, ResetSessionRepairsAGuillotineTimeWithABadCrc) {
  auto s = emutest::NewState();
  // A time other than the default with a matching CRC must survive, which shows that the session
  // reset judges by the CRC and does not simply restore the default.
  g_GuillotineTime = 25;
  g_GuillotineTimeCrc = ComputeGuillotineTimeCrc();
  s->ResetSession();
  EXPECT_EQ(g_GuillotineTime, 25u);

  g_GuillotineTime = 77;  // the CRC no longer matches
  g_OfflineTreatment = 1;
  s->serviceFlagF = 1;
  std::memset(s->applicationText, 'x', sizeof s->applicationText);
  s->ResetSession();
  EXPECT_EQ(g_GuillotineTime, kDefaultGuillotineTime);
  // The CRC is renewed along with the value. If it were left stale, the next session reset would
  // find a mismatch again and discard even a time set correctly in between. It covers the four
  // bytes of the time.
  EXPECT_EQ(g_GuillotineTimeCrc, emutest::BitwiseCrc32(&g_GuillotineTime, 4));
  EXPECT_EQ(g_OfflineTreatment, 0);
  EXPECT_EQ(s->serviceFlagF, 0);
  EXPECT_EQ(s->applicationText[0], 0);
}

// The answers are 0 for an acceptable time, 1 for an invalid one and 2 for a valid one earlier
// than the clock. Validity is judged first: 30 February 2001 is also earlier than the clock, yet
// gives 1.
TEST_F(LifecycleTest, CheckNewDateTime) {
  auto s = emutest::NewState();
  s->clock = At(2009, 6, 15, 14, 30, 5);
  struct Case {
    const char* name;
    u8 second, minute, hour, day, month;
    u16 year;
    u8 expected;
  };
  const Case cases[] = {
      {"equal to the clock", 5, 30, 14, 15, 6, 2009, 0},
      {"one second earlier", 4, 30, 14, 15, 6, 2009, 2},
      {"later", 0, 0, 0, 16, 6, 2009, 0},
      {"31 February", 0, 0, 12, 31, 2, 2010, 1},
      {"29 February of a leap year", 0, 0, 12, 29, 2, 2012, 0},
      {"29 February of a common year", 0, 0, 12, 29, 2, 2011, 1},
      {"31 April", 0, 0, 12, 31, 4, 2010, 1},
      {"day 32", 0, 0, 12, 32, 1, 2010, 1},
      {"day 0", 0, 0, 12, 0, 1, 2010, 1},
      {"month 13", 0, 0, 12, 1, 13, 2010, 1},
      {"month 0", 0, 0, 12, 1, 0, 2010, 1},
      {"hour 24", 0, 0, 24, 1, 1, 2010, 1},
      {"minute 60", 0, 60, 12, 1, 1, 2010, 1},
      {"year before 1970", 0, 0, 12, 1, 1, 1969, 1},
      {"year after 2099", 0, 0, 12, 1, 1, 2100, 1},
      {"earlier invalid date", 0, 0, 12, 30, 2, 2001, 1},
  };
  for (const Case& c : cases) {
    PackedDateTime p;
    // The same weekday 3 is passed for every date, so it is wrong for many of them and must not
    // influence the answer.
    p.Set(c.second, c.minute, c.hour, c.day, 3, c.month, c.year);  // weekday not judged
    EXPECT_EQ(s->CheckNewDateTime(p), c.expected) << c.name;
  }
  // The zero time: earlier than a set clock (2), invalid when the clock is 0.
  PackedDateTime epoch;
  epoch.Set(0, 0, 0, 1, 4, 1, 1970);
  EXPECT_EQ(s->CheckNewDateTime(epoch), 2);
  s->clock = EcfTime(0u);
  EXPECT_EQ(s->CheckNewDateTime(epoch), 1);
}

// Reference rounding with 128-bit integers.
emutest::i128 ReferenceHalfEven(emutest::i128 a, emutest::i128 b) {
  // Both factors carry four implied decimals, so one cent is 1,000,000 units of the product. For
  // 0.1050 x 1 the product is 10,500,000: 10 cents and exactly half dropped, and 10 being even it
  // stays 0.10. For 0.1150 the 11 cents are odd and become 12. The factors must not be negative,
  // since the remainder would then be negative and the tie test would miss it.
  const emutest::i128 p = a * b;  // eight decimals
  emutest::i128 cents = p / 1000000;
  const emutest::i128 dropped = p - cents * 1000000;
  if (dropped > 500000 || (dropped == 500000 && (cents & 1) != 0)) ++cents;
  // Cents go back to the four-decimal scale: 12 cents become the raw value 1200.
  return cents * 100;
}

TEST_F(LifecycleTest, RoundProductHalfEven) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  };
  // The cases sit on and just beside the half: 0.1149 goes down, 0.1151 goes up, and the exact
  // ties go to the even cent. 2.5 x 0.333 is 0.8325, where both factors have decimals and a
  // quarter of a cent is dropped.
  const Case cases[] = {{"0.1050", "1", "0.10"}, {"0.1150", "1", "0.12"}, {"0.1151", "1", "0.12"},
                        {"0.1149", "1", "0.11"}, {"2.5", "0.333", "0.83"}, {"1.99", "3", "5.97"},
                        {"0.0050", "1", "0.00"}, {"0.0150", "1", "0.02"}, {"0", "5", "0.00"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Text(RoundProductHalfEven(M(c.a), M(c.b))), Text(M(c.expected)))
        << c.a << " x " << c.b;
  }
  // A fixed seed repeats the same 2000 pairs on every run, so a reported failure can be
  // reproduced. The multiplication wraps in 64 bits, which is well defined for unsigned values.
  u64 seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper bits are taken because the low bits of a generator modulo a power of two repeat
    // after short periods.
    const long long price = static_cast<long long>(seed >> 24) % 100000000000LL;  // < 10,000,000.00
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const long long quantity = static_cast<long long>(seed >> 40) % 100000000LL;  // < 10,000
    EXPECT_EQ(emutest::Wide(RoundProductHalfEven(Int96(price), Int96(quantity))),
              ReferenceHalfEven(price, quantity))
        << price << " x " << quantity;
  }
}

TEST_F(LifecycleTest, TotalsLimits) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer, so the table can name a
    // field of a state that does not exist yet. Each case below creates its own state, where a
    // limit broken by another field cannot disturb the result.
    Int96* (*field)(EcfState&);
    emutest::i128 limit;  // four implied decimals
  };
  // Limits in cents, times 100 for the four-decimal scale.
  const emutest::i128 totalizer = static_cast<emutest::i128>(9999999999999LL) * 100;  // 99,999,999,999.99
  const emutest::i128 gross = static_cast<emutest::i128>(99999999999999LL) * 100;     // 999,999,999,999.99
  const emutest::i128 gt = static_cast<emutest::i128>(999999999999999999LL) * 100;    // 9,999,999,999,999,999.99
  const Case cases[] = {
      {"grand total", [](EcfState& s) { return &s.grandTotal; }, gt},
      {"day gross", [](EcfState& s) { return &s.dayFiscalTotals.gross; }, gross},
      {"partial 0", [](EcfState& s) { return &s.dayFiscalTotals.partial[0]; }, totalizer},
      {"partial NS", [](EcfState& s) { return &s.dayFiscalTotals.partial[21]; }, totalizer},
      {"DT", [](EcfState& s) { return &s.dayFiscalTotals.dt; }, totalizer},
      {"CanS", [](EcfState& s) { return &s.dayFiscalTotals.canS; }, totalizer},
      {"method 19", [](EcfState& s) { return &s.dayPaymentTotals.methodTotal[19]; }, totalizer},
      {"non-fiscal 27", [](EcfState& s) { return &s.dayNonFiscalTotals.total[27]; }, totalizer},
      {"sangria", [](EcfState& s) { return &s.dayNonFiscalTotals.sangria; }, totalizer},
      {"surcharges", [](EcfState& s) { return &s.dayNonFiscalTotals.surcharges; }, totalizer},
  };
  for (const Case& c : cases) {
    auto s = emutest::NewState();
    *c.field(*s) = emutest::FromWide(c.limit);
    EXPECT_TRUE(s->AreTotalsWithinLimits()) << c.name;
    *c.field(*s) = emutest::FromWide(c.limit + 100);
    EXPECT_FALSE(s->AreTotalsWithinLimits()) << c.name;
    // Above the limit in the high word with a low half of 0, and negative
    // values (within).
    *c.field(*s) = emutest::FromWide(((c.limit >> 64) + 1) << 64);
    // The grand total limit itself needs more than 64 bits: its high word is 5, so 6 with a low
    // half of zero is tested. A comparison that looked at the low half alone would accept this
    // value.
    EXPECT_FALSE(s->AreTotalsWithinLimits()) << c.name;
    *c.field(*s) = emutest::FromWide(-c.limit * 1000);
    EXPECT_TRUE(s->AreTotalsWithinLimits()) << c.name;
    *c.field(*s) = emutest::FromWide(-1);
    // In two's complement -1 has every bit set, so an unsigned comparison would take it for the
    // largest value and refuse it.
    EXPECT_TRUE(s->AreTotalsWithinLimits()) << c.name;
  }
  // The receipt's own totals have no limit here.
  auto s = emutest::NewState();
  // Ten times the grand total limit is put into the receipt block, so the acceptance cannot come
  // from a looser limit.
  s->receiptTotals.gross = emutest::FromWide(gt * 10);
  EXPECT_TRUE(s->AreTotalsWithinLimits());
}

namespace {

// A state whose totals balance: every check of VerifyTotals holds.
std::unique_ptr<EcfState> ConsistentState() {
  auto s = emutest::NewState();
  // The amounts are chosen to be followed by hand. Fiscal net is 12 - 2 = 10, equal to the
  // partials. The non-fiscal part is 5 + 3 - 3 = 5. The day's methods give 11 + 5 = 16 paid, less
  // 1 change makes 15, which is 10 + 5.
  s->dayFiscalTotals.gross = M("12.00");
  s->dayFiscalTotals.dt = M("2.00");
  s->dayFiscalTotals.partial[0] = M("10.00");
  s->dayNonFiscalTotals.total[0] = M("5.00");
  s->dayNonFiscalTotals.sangria = M("3.00");  // counted in the total, then taken out
  s->dayPaymentTotals.methodTotal[0] = M("11.00");
  s->dayPaymentTotals.methodTotal[2] = M("5.00");
  s->dayPaymentTotals.sumPaid = M("16.00");
  s->dayPaymentTotals.change = M("1.00");
  // The receipt has the day's fiscal totals but no non-fiscal ones, so its payments must come to
  // 10: 11 paid less 1 change.
  s->receiptTotals = s->dayFiscalTotals;
  s->receiptPaymentTotals.methodTotal[0] = M("11.00");
  s->receiptPaymentTotals.sumPaid = M("11.00");
  s->receiptPaymentTotals.change = M("1.00");
  return s;
}

}  // namespace

// Each case breaks one rule of a balanced state. An open receipt of either kind suspends the
// payment rules, but the partials and the limits are still checked.
TEST_F(LifecycleTest, VerifyTotals) {
  auto consistent = [] { return ConsistentState(); };
  EXPECT_TRUE(consistent()->VerifyTotals(0));

  struct Case {
    const char* name;
    void (*breakIt)(EcfState&);
    bool whileReceiptOpen;  // still found with a receipt open
  };
  // The amounts break a rule by as little as one cent. The discounts take part in no sum, so that
  // case fails by its limit alone: 100,000,000,000.00 is one cent above 99,999,999,999.99.
  const Case cases[] = {
      {"day partials", [](EcfState& s) { s.dayFiscalTotals.partial[1] = M("0.01"); }, true},
      {"receipt partials", [](EcfState& s) { s.receiptTotals.gross = M("12.01"); }, true},
      {"limit", [](EcfState& s) { s.dayNonFiscalTotals.discounts = M("100000000000.00"); }, true},
      {"day methods", [](EcfState& s) { s.dayPaymentTotals.methodTotal[5] = M("0.01"); }, false},
      {"day paid", [](EcfState& s) { s.dayPaymentTotals.change = M("0.99"); }, false},
      {"receipt methods", [](EcfState& s) { s.receiptPaymentTotals.sumPaid = M("11.01"); }, false},
      {"receipt paid", [](EcfState& s) { s.receiptPaymentTotals.change = M("0"); }, false},
  };
  for (const Case& c : cases) {
    auto s = consistent();
    c.breakIt(*s);
    EXPECT_FALSE(s->VerifyTotals(0)) << c.name;
    // A non-zero argument makes the check pass whatever is wrong, here for each of the broken
    // states.
    EXPECT_TRUE(s->VerifyTotals(1)) << c.name;
    s->fiscalReceiptOpen = 1;
    EXPECT_EQ(s->VerifyTotals(0), !c.whileReceiptOpen) << c.name;
    // The first flag is taken back before the second is set, which proves that either one alone is
    // enough.
    s->fiscalReceiptOpen = 0;
    s->nonFiscalReceiptOpen = 1;
    EXPECT_EQ(s->VerifyTotals(0), !c.whileReceiptOpen) << c.name;
  }
}

namespace {

// VerifyTotals written out from its rules on 128-bit values, without
// remembering anything: the reference for the random walk below.
bool ReferenceVerifyTotals(const EcfState& s) {
  using emutest::i128;
  using emutest::Wide;
  const i128 totalizer = static_cast<i128>(9999999999999LL) * 100;
  const i128 gross = static_cast<i128>(99999999999999LL) * 100;
  const i128 gt = static_cast<i128>(999999999999999999LL) * 100;
  const TotalizerBlock& day = s.dayFiscalTotals;
  const TotalizerBlockWide& wide = s.dayNonFiscalTotals;
  // The grand total and the day's gross have limits of their own. The values collected next share
  // the lower totalizer limit, and the receipt's blocks are in neither group.
  if (Wide(s.grandTotal) > gt || Wide(day.gross) > gross) return false;
  std::vector<const Int96*> limited = {&day.dt, &day.ds, &day.at, &day.as, &day.canT, &day.canS,
                                       &wide.sangria, &wide.suprimento, &wide.cancellations,
                                       &wide.discounts, &wide.surcharges};
  for (const Int96& v : day.partial) limited.push_back(&v);
  for (const Int96& v : wide.total) limited.push_back(&v);
  for (const Int96& v : s.dayPaymentTotals.methodTotal) limited.push_back(&v);
  for (const Int96* v : limited) {
    if (Wide(*v) > totalizer) return false;
  }
  // Sums modulo 2^96, compared by their low 96 bits.
  auto same = [](i128 a, i128 b) { return ((a - b) & ((static_cast<i128>(1) << 96) - 1)) == 0; };
  auto partials = [](const TotalizerBlock& b) {
    i128 sum = 0;
    for (const Int96& v : b.partial) sum += Wide(v);
    return sum;
  };
  // The fields at and as have a limit but no part in the net, so changing them within the limit
  // breaks no sum.
  auto net = [](const TotalizerBlock& b) {
    return Wide(b.gross) - Wide(b.dt) - Wide(b.ds) - Wide(b.canT) - Wide(b.canS);
  };
  // The sangria is added and taken out again, so the result is the suprimento plus the totals.
  // Changing the sangria alone can break its limit but not the balance.
  auto nonFiscal = [](const TotalizerBlockWide& b) {
    i128 sum = Wide(b.sangria) + Wide(b.suprimento);
    for (const Int96& v : b.total) sum += Wide(v);
    return sum - Wide(b.sangria);
  };
  auto paid = [&](const PaymentTotals& p, const TotalizerBlock& fiscal, const TotalizerBlockWide& other) {
    i128 methods = 0;
    for (const Int96& v : p.methodTotal) methods += Wide(v);
    // Two rules must hold: the methods add up to the amount paid, and the amount paid less the
    // change equals the fiscal net plus the non-fiscal part.
    return same(methods, Wide(p.sumPaid)) &&
           same(Wide(p.sumPaid) - Wide(p.change), net(fiscal) + nonFiscal(other));
  };
  // The partials of the day and of the receipt are compared before the open flags are looked at.
  // Moving the test of the flags up would let an open receipt hide a fiscal imbalance.
  if (!same(partials(day), net(day)) || !same(partials(s.receiptTotals), net(s.receiptTotals))) return false;
  if (s.fiscalReceiptOpen || s.nonFiscalReceiptOpen) return true;
  return paid(s.dayPaymentTotals, day, wide) && paid(s.receiptPaymentTotals, s.receiptTotals, s.receiptNonFiscalTotals);
}

}  // namespace

// VerifyTotals remembers the verdict of each block by its bytes. Two states
// in turn, each changed one value at a time (to values at, above and far
// beyond the limits, negative, or back to where they balance), must get the
// reference's answer after every change.
TEST_F(LifecycleTest, VerifyTotalsFollowsEveryChangeOfItsBlocks) {
  // With two states a remembered verdict can meet the bytes of the other one. Its use for the
  // wrong block would show as a wrong answer at the next step.
  std::unique_ptr<EcfState> states[2] = {ConsistentState(), ConsistentState()};
  const std::unique_ptr<EcfState> original = ConsistentState();
  ASSERT_TRUE(ReferenceVerifyTotals(*original));

  // Every value the check reads, by its offset in the state.
  std::vector<std::size_t> offsets = {offsetof(EcfState, grandTotal)};
  // Stepping by sizeof(Int96) reaches every value only while these blocks are plain runs of Int96.
  // A field of another type in one of them would shift or split the offsets.
  auto addBlock = [&](std::size_t at, std::size_t size) {
    for (std::size_t k = 0; k < size; k += sizeof(Int96)) offsets.push_back(at + k);
  };
  addBlock(offsetof(EcfState, dayFiscalTotals), sizeof(TotalizerBlock));
  addBlock(offsetof(EcfState, receiptTotals), sizeof(TotalizerBlock));
  addBlock(offsetof(EcfState, dayNonFiscalTotals), sizeof(TotalizerBlockWide));
  addBlock(offsetof(EcfState, receiptNonFiscalTotals), sizeof(TotalizerBlockWide));
  addBlock(offsetof(EcfState, dayPaymentTotals), sizeof(PaymentTotals));
  addBlock(offsetof(EcfState, receiptPaymentTotals), sizeof(PaymentTotals));

  const emutest::i128 limit = static_cast<emutest::i128>(9999999999999LL) * 100;
  // The values lie on both sides of the limits. For example, limit * 10 is far above the totalizer
  // limit but 900 units below the limit of the day's gross, so the answer depends on the field it
  // lands in. The last one has a low half of zero.
  const emutest::i128 values[] = {0, 1, 100, limit, limit + 1, limit * 10, limit * 100000,
                                  static_cast<emutest::i128>(1) << 49, -1, -limit * 3,
                                  static_cast<emutest::i128>(1) << 64};
  // The output of mt19937 is fixed by the C++ standard and is reduced here with a plain remainder,
  // so a step number printed by a failure leads to the same walk everywhere.
  std::mt19937 rng(33);
  int refused = 0;
  for (int step = 0; step < 6000; ++step) {
    EcfState& s = *states[rng() % 2];
    const std::size_t at = offsets[rng() % offsets.size()];
    Int96 value;
    if (rng() % 2 == 0) {
      // The balanced value of the same offset is copied back in about half of the steps. Without
      // this the states would drift away from balance and nearly every answer would be a refusal.
      std::memcpy(&value, reinterpret_cast<const u8*>(original.get()) + at, sizeof value);  // back
    } else {
      value = emutest::FromWide(values[rng() % std::size(values)]);
    }
    std::memcpy(reinterpret_cast<u8*>(&s) + at, &value, sizeof value);
    // Toggling the flag switches the payment rules off and on between calls while the totals stay
    // as they are, so a remembered verdict must not ignore it.
    if (rng() % 8 == 0) s.fiscalReceiptOpen = static_cast<u8>(!s.fiscalReceiptOpen);
    const bool expected = ReferenceVerifyTotals(s);
    ASSERT_EQ(s.VerifyTotals(0), expected) << "step " << step << " offset " << at;
    refused += expected ? 0 : 1;
    // Put everything back now and then, so that both answers keep coming.
    if (rng() % 16 == 0) {
      // The copy covers the whole state, so an open receipt is closed again too, and the full set
      // of rules must hold at once.
      std::memcpy(static_cast<void*>(&s), original.get(), sizeof s);
      ASSERT_TRUE(s.VerifyTotals(0)) << "step " << step;
    }
  }
  // Between a tenth and nine tenths of the 6000 steps must be refusals. Otherwise a VerifyTotals
  // that gave one constant answer could agree with the reference almost all the way.
  EXPECT_GT(refused, 600);
  EXPECT_LT(refused, 5400);
}

// The operational time runs from the operation start to the record's time, but no further than
// 02:00 after the day's midnight. From 08:00 on 15 June that is at most 18 hours.
TEST_F(LifecycleTest, OperationalTime) {
  auto s = emutest::NewState();
  auto record = std::make_unique<CommandRecord>();
  s->dayStart = At(2009, 6, 15);
  s->operationStart = At(2009, 6, 15, 8);
  struct Case {
    EcfTime recordTime;
    u32 expected;
  };
  const Case cases[] = {{At(2009, 6, 16, 3), 18 * 3600},  // stops at 02:00 of the next day
                        {At(2009, 6, 15, 10, 0, 30), 2 * 3600 + 30},
                        {At(2009, 6, 15, 8), 0},
                        {At(2009, 6, 15, 7), 0}};
  for (const Case& c : cases) {
    record->time = c.recordTime;
    EXPECT_EQ(s->GetOperationalTime(record.get()), c.expected);
  }
  record->time = At(2009, 6, 15, 10);
  // The record says 10:00, which would be two hours, but a state blocked until the Z counts to the
  // end of the day's limit, 18 hours.
  s->blockedUntilZ = 1;
  EXPECT_EQ(s->GetOperationalTime(record.get()), 18u * 3600);
  // The intervention takes precedence over the block, which is still set here, and its elapsed
  // time is returned as it stands.
  s->interventionMode = 1;
  g_InterventionElapsed = 1234;
  u32 out = 0;
  EXPECT_EQ(*s->GetOperationalTime(&out, record.get()), 1234u);
  s->interventionMode = 0;
  s->blockedUntilZ = 0;
  s->dayStart = EcfTime(0u);  // the day of the operation start is the base
  s->operationStart = At(2009, 6, 15, 23);
  record->time = At(2009, 6, 16, 5);
  // From 23:00 the limit at 02:00 leaves three hours, although the record is six hours later.
  EXPECT_EQ(s->GetOperationalTime(record.get()), 3u * 3600);
  s->operationStart = EcfTime(0u);
  EXPECT_EQ(s->GetOperationalTime(record.get()), 0u);
}

TEST_F(LifecycleTest, DocumentTimesAndDayStart) {
  auto s = emutest::NewState();
  auto record = std::make_unique<CommandRecord>();
  s->fiscalDocumentStart = EcfTime(1000u);
  record->documentTime = EcfTime(1600u);
  s->AddFiscalDocumentTime(record.get());
  EXPECT_EQ(s->fiscalDocumentSeconds, 600u);
  // Clearing the start marks the document as counted. This is why the second call below adds
  // nothing and the time cannot be counted twice.
  EXPECT_EQ(s->fiscalDocumentStart.value, 0u);
  s->AddFiscalDocumentTime(record.get());  // no document in progress
  EXPECT_EQ(s->fiscalDocumentSeconds, 600u);

  s->fiscalDocumentStart = EcfTime(2000u);  // ends before it started: adds 0
  s->AddFiscalDocumentTime(record.get());
  EXPECT_EQ(s->fiscalDocumentSeconds, 600u);

  s->fiscalDocumentStart = EcfTime(1000u);
  record->documentTime = EcfTime(0u);  // no second stamp: nothing happens
  s->AddFiscalDocumentTime(record.get());
  EXPECT_EQ(s->fiscalDocumentStart.value, 1000u);

  // The start is still 1000 from the call before, which left it alone. The 600 seconds no longer
  // fit into the remaining 10, so the sum stops at kEcfTimeMax instead of wrapping.
  s->fiscalDocumentSeconds = kEcfTimeMax - 10;
  record->documentTime = EcfTime(1600u);
  s->AddFiscalDocumentTime(record.get());
  EXPECT_EQ(s->fiscalDocumentSeconds, kEcfTimeMax);

  g_UserDataJustInitialized = 1;
  // The day start is cut to midnight and the result says whether it was stored. A second call
  // keeps the first date, but the flag of fresh user data is cleared by both.
  EXPECT_TRUE(s->SetDayStartIfUnset(At(2009, 6, 15, 14, 30, 5)));
  EXPECT_EQ(s->dayStart, At(2009, 6, 15));
  EXPECT_EQ(g_UserDataJustInitialized, 0);
  g_UserDataJustInitialized = 1;
  EXPECT_FALSE(s->SetDayStartIfUnset(At(2009, 6, 16)));
  EXPECT_EQ(s->dayStart, At(2009, 6, 15));
  EXPECT_EQ(g_UserDataJustInitialized, 0);

  record->time = At(2009, 6, 15, 14, 30, 5);
  const PackedDateTime p = s->GetCommandTime(record.get());
  EXPECT_EQ(p.hour, 14);
  EXPECT_EQ(p.day, 15);
  // 15 June 2009 was a Monday, so weekdays count from Sunday as 0.
  EXPECT_EQ(p.weekday, 1);
}

TEST_F(LifecycleTest, FirmwareAndDocumentTests) {
  auto s = emutest::NewState();
  std::memcpy(s->firmwareVersion, "010002", 6);
  EXPECT_TRUE(s->IsFirmwareAtLeast("010001"));
  EXPECT_TRUE(s->IsFirmwareAtLeast("010002"));
  // The version text is six digits of fixed width, so a comparison from the left orders it
  // correctly: 010101 is above 010002.
  EXPECT_FALSE(s->IsFirmwareAtLeast("010101"));
  // Both calls accept a number far above the state's 010002, so here they are no plain comparison
  // with firmwareVersion as IsFirmwareAtLeast is.
  EXPECT_TRUE(s->HasFirmwareFeature("999999"));
  EXPECT_TRUE(s->HasFirmwareRelease("999999"));

  EXPECT_FALSE(s->IsDocumentOpen());
  // Each flag is set alone and taken back, so every one of the four must be enough by itself.
  for (u8* flag : {&s->fiscalReceiptOpen, &s->ccdOpen, &s->nonFiscalReceiptOpen,
                   &s->managementReportOpen}) {
    *flag = 1;
    EXPECT_TRUE(s->IsDocumentOpen());
    *flag = 0;
  }
  // A closing that has started and an intervention do not count as an open document while the four
  // flags are zero.
  s->receiptClosingStarted = 1;
  s->interventionMode = 1;
  EXPECT_FALSE(s->IsDocumentOpen());
}

TEST_F(LifecycleTest, CounterHeadTravelsWithTheRecord) {
  auto s = emutest::NewState();
  // The eleven words have equal high and low bytes, from 0x0101 to 0x0B0B, and all differ. A lost
  // or swapped word is found by the byte comparison.
  for (u16 i = 0; i < 11; ++i) s->identification.mfCounterHead[i] = static_cast<u16>(0x0101 * (i + 1));
  auto record = std::make_unique<CommandRecord>();
  record->length = 20;
  s->AppendMfCounterHead(record.get());
  // The eleven 16-bit counters take 22 bytes and are put at the old end of the data, so the length
  // grows from 20 to 42.
  EXPECT_EQ(record->length, 42);
  EXPECT_EQ(std::memcmp(record->command + 20, s->identification.mfCounterHead, 22), 0);

  auto other = emutest::NewState();
  other->RestoreMfCounterHead(record.get());
  EXPECT_EQ(std::memcmp(other->identification.mfCounterHead, s->identification.mfCounterHead, 22), 0);

  // Lengths that leave no room, or hold fewer than 22 bytes, change nothing.
  for (u16 length : {u16{1003}, u16{1024}, u16{1100}, u16{65535}}) {
    record->length = length;
    s->AppendMfCounterHead(record.get());
    EXPECT_EQ(record->length, length);
  }
  // 1002 is the largest length that still has room: 1002 + 22 is exactly 1024.
  record->length = 1002;
  s->AppendMfCounterHead(record.get());
  EXPECT_EQ(record->length, 1024);
  auto fresh = emutest::NewState();
  // A length of 21 is one byte short of a counter head, and 1025 is one above the largest length
  // Append can produce. Both ends must be refused before any bytes are taken from the end of the
  // record.
  for (u16 length : {u16{0}, u16{21}, u16{1025}, u16{65535}}) {
    record->length = length;
    fresh->RestoreMfCounterHead(record.get());
    EXPECT_EQ(fresh->identification.mfCounterHead[0], 0) << length;
  }
}

TEST_F(LifecycleTest, TaxpayerIdentityComparison) {
  struct Case {
    const char* name;
    const char* stateCnpj;
    const char* stateIe;
    const char* stateIm;
    const char* recordCnpj;
    const char* recordIe;
    const char* recordIm;
    bool differs;
  };
  // Punctuation does not count, so 12.345.678/0001-99 equals the bare digits. With a CNPJ in the
  // state, the CNPJ and the IE decide and a different IM is ignored. With neither of them, the IM
  // decides alone.
  const Case cases[] = {
      {"same CNPJ and IE", "12.345.678/0001-99", "111.222", "", "12345678000199", "111222", "9", false},
      {"other IE", "12345678000199", "111222", "", "12345678000199", "111223", "", true},
      {"other CNPJ", "12345678000199", "111222", "", "12345678000198", "111222", "", true},
      {"no CNPJ, an IE", "", "111222", "", "99", "5", "7", false},
      {"no CNPJ no IE, same IM", "", "", "4-4", "1", "2", "44", false},
      {"no CNPJ no IE, other IM", "", "", "44", "", "", "45", true},
  };
  // The fields are 20 bytes filled up with blanks and have no terminating zero. The text must not
  // be longer than 20 characters.
  auto pad = [](u8* out, const char* text) {
    std::memset(out, ' ', 20);
    std::memcpy(out, text, std::strlen(text));
  };
  for (const Case& c : cases) {
    auto s = emutest::NewState();
    pad(reinterpret_cast<u8*>(s->identification.cnpj), c.stateCnpj);
    pad(reinterpret_cast<u8*>(s->identification.ie), c.stateIe);
    pad(reinterpret_cast<u8*>(s->identification.im), c.stateIm);
    // The record holds the three fields one after another behind three leading bytes: 3, 23 and
    // 43, ending at 63.
    std::vector<u8> record(63, 0);
    pad(record.data() + 3, c.recordCnpj);
    pad(record.data() + 23, c.recordIe);
    pad(record.data() + 43, c.recordIm);
    EXPECT_EQ(s->identification.GetUserIdentity().DiffersFrom(record.data()), c.differs) << c.name;
  }
}

// Runs fn with the virtual printer writing into a plain-text file and
// returns what was written.
template <typename Fn>
std::string Printed(Fn fn) {
  testsupport::TempDir dir;
  const std::string path = dir.File("out.txt");
  EXPECT_TRUE(g_TextFile.Open(path.c_str(), FALSE));
  fn();
  // This newline ends the text that fn left on the current line. It accounts for the "\r\n" in the
  // expected results, and an output of just these two bytes means that fn printed nothing.
  PrintToDocument("\n");
  // The file is closed before it is read, so the bytes returned are the complete output.
  EXPECT_TRUE(g_TextFile.Close());
  return testsupport::ReadFileBytes(path);
}

TEST_F(LifecycleTest, PrintingServices) {
  auto s = emutest::NewState();
  // The code word gives the letter for each digit, A for 0 up to J for 9. The cents
  // 000000000000123456 thus become twelve A and then BCDEFG.
  std::memcpy(s->identification.codeWord, "ABCDEFGHIJ", 10);
  // 1,234.56 is the raw 12,345,600: 20 digits 00000000000012345600, the
  // first 18 are the cents.
  EXPECT_EQ(Printed([&] { s->PrintEncodedGrandTotal(M("1234.56")); }), "AAAAAAAAAAAABCDEFG\r\n");

  EXPECT_EQ(Printed([] { PrintDuration(3 * 3600 + 25 * 60 + 7, 27); }),
            std::string(13, ' ') + "03:25:07\r\n");
  // With 45 the eight characters start at the left edge, while 27 above puts 13 blanks before
  // them.
  EXPECT_EQ(Printed([] { PrintDuration(59, 45); }), "00:00:59\r\n");

  EXPECT_EQ(Printed([&] { s->PrintApplicationLine(); }), "\r\n");  // empty text
  std::memset(s->applicationText, ' ', sizeof s->applicationText);
  EXPECT_EQ(Printed([&] { s->PrintApplicationLine(); }), "\r\n");  // all blanks
  // Ten bytes are written over the blanks, so the rest of the field stays blank. The newline
  // inside the text must vanish from the output and not split the line.
  std::memcpy(s->applicationText, "Loja\nPDV 1", 10);
  const std::string line = Printed([&] { s->PrintApplicationLine(); });
  // The rule of 48 dashes and its line end take 50 bytes, so the application text starts at
  // position 50. The 25 characters checked next are the label (11), the text without its newline
  // (9) and five blanks.
  EXPECT_EQ(line.substr(0, 50), std::string(48, '-') + "\r\n");
  EXPECT_EQ(line.substr(50, 25), "Aplicativo:LojaPDV 1     ");
}

}  // namespace

// SetSecond remembers the CRC of the times it stamped last: the same second
// again restores that CRC (also over a damaged one), and a change of any of
// the four times, of the second or of another record, is computed afresh.
TEST(TimeRecordTest, SetSecondAlwaysLeavesTheCrcOfTheTimesItHolds) {
  // This test does not use the fixture, so it resets the module state itself before and after.
  platform::ResetModuleState();
  auto crcOf = [](const TimeRecord& r) { return Crc32(r.times, sizeof r.times); };
  TimeRecord a{};
  a.SetSecond(7);
  EXPECT_EQ(a.crc, crcOf(a));
  // The times are unchanged, so the remembered CRC applies and must still be written over the
  // damaged one. Skipping the store because nothing changed would leave the record invalid.
  a.crc ^= 1;
  a.SetSecond(7);
  EXPECT_TRUE(a.IsValid());
  a.times[3] = 99;  // another time changed outside
  a.SetSecond(7);
  EXPECT_EQ(a.crc, crcOf(a));
  a.SetSecond(8);
  EXPECT_EQ(a.crc, crcOf(a));
  // The second is the same as in the last call but another time differs. A memory that compared
  // the second alone would give this record the CRC of the first one.
  TimeRecord b{};
  b.times[0] = 5;
  b.SetSecond(8);
  EXPECT_EQ(b.crc, crcOf(b));
  // Returning to the first record checks the opposite direction, as the times remembered last are
  // now those of the other record.
  a.SetSecond(8);
  EXPECT_EQ(a.crc, crcOf(a));
  platform::ResetModuleState();
}
