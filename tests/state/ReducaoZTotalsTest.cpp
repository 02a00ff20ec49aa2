// Identification counters, the Z-reduction totals of a period with the order
// of their rate entries, and the CRC-guarded copy of the last Z reduction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EmulationTestSupport.h"
#include "state/EcfState.h"
#include "format/DumpGeometry.h"

using emutest::M;
using emutest::Text;

namespace {

EcfIdentification ZeroIdentification() {
  EcfIdentification id;
  std::memset(&id, 0, sizeof id);
  return id;
}

// The word is stored in the machine's own byte order and needs no aligned offset. Nothing checks
// the range, so offset + 2 must stay within the object.
void PutU16(void* base, std::size_t offset, u16 value) {
  std::memcpy(static_cast<u8*>(base) + offset, &value, 2);
}

TEST(IdentificationTest, CounterHeadWordsByByteOffset) {
  EcfIdentification id = ZeroIdentification();
  struct Case {
    std::size_t offset;
    u16 (EcfIdentification::*get)() const;
  };
  // Offsets 2, 6 and 14 appear twice because two getters read the same word. Words 12 and 18 are
  // filled below but have no getter in this table.
  const Case cases[] = {
      {0, &EcfIdentification::GetLastMfdSerialRecord},
      {2, &EcfIdentification::GetLastReducaoZRecord},
      {2, &EcfIdentification::GetLastZRecordIndex},
      {4, &EcfIdentification::GetLastRestartRecord},
      {6, &EcfIdentification::GetLastUserRecord},
      {6, &EcfIdentification::GetLastTaxpayerRecordIndex},
      {8, &EcfIdentification::GetLastMfdPrintRecord},
      {10, &EcfIdentification::GetLastSbVersionRecord},
      {14, &EcfIdentification::GetFirstFreeRecordSlot},
      {14, &EcfIdentification::GetRecordAreaUsed},
      {16, &EcfIdentification::GetFreeMfdPrintSlot},
      {20, &EcfIdentification::GetUserNumber},
  };
  // A separate value per word exposes a getter that reads a neighbour: offset 14 holds 1014, while
  // 12 and 16 hold 1012 and 1016.
  for (std::size_t offset = 0; offset < 22; offset += 2) {
    PutU16(&id, offset, static_cast<u16>(1000 + offset));
  }
  for (const Case& c : cases) EXPECT_EQ((id.*c.get)(), 1000 + c.offset) << c.offset;
  id.decimalsRecordIndex = 19;
  EXPECT_EQ(id.GetDecimalsRecordIndex(), 19);
  EXPECT_EQ(reinterpret_cast<const u8*>(&id)[196], 19);

  // The state reads the user number from the same word (state byte 24).
  auto s = emutest::NewState();
  // Word 20 of the identification is byte 24 of the state, so the identification starts 4 bytes
  // in.
  PutU16(s.get(), 24, 77);
  EXPECT_EQ(s->GetUserNumber(), 77);
  const EcfUserInfo& user = s->identification;
  EXPECT_EQ(user.GetUserNumber(), 77);
}

TEST(IdentificationTest, RemainingReductions) {
  EcfIdentification id = ZeroIdentification();
  struct Case {
    u16 extraSlots;
    u16 firstFree;
    u16 remaining;
  };
  // The cases fit 2047 + extraSlots - firstFree with 0 as the floor: 2047 + 1303 - 2000 gives
  // 1350. For firstFree 5000 a plain u16 subtraction would wrap to 62583 instead of giving 0.
  const Case cases[] = {{0, 2000, 47}, {1303, 2000, 1350}, {0, 2047, 0},
                        {0, 5000, 0},  {1303, 3350, 0},    {0, 0, 2047}};
  for (const Case& c : cases) {
    SetMfExtraReducaoZSlots(c.extraSlots);
    PutU16(&id, 14, c.firstFree);
    EXPECT_EQ(id.GetRemainingReductions(), c.remaining) << c.extraSlots << " " << c.firstFree;
  }
  // The extra slot count is set outside id and outlives it, so it goes back to 0 whatever the last
  // case in the table was.
  SetMfExtraReducaoZSlots(0);
}

TEST(IdentificationTest, PassengerTicketPrinter) {
  EcfIdentification id = ZeroIdentification();
  EXPECT_FALSE(id.IsBilhetePassagem());
  reinterpret_cast<u8*>(&id)[189] = 'B';
  EXPECT_TRUE(id.IsBilhetePassagem());
}

// The amount is a raw integer, not decimal text as for M, so the sort tests can use it as a tag
// that follows an entry.
ReducaoZRateEntry Entry(u16 rate, u8 kind, int amount = 0) {
  ReducaoZRateEntry e;
  std::memset(&e, 0, sizeof e);
  e.rate = rate;
  e.kind = kind;
  e.amount = Int96(amount);
  return e;
}

// Rate is compared before kind, so 700 of kind 1 precedes 1800 of kind 0. Kind settles only the
// two 1800 entries.
TEST(RateEntryOrderTest, SortsRatesAscendingWithZeroLastAndIcmsFirst) {
  std::vector<ReducaoZRateEntry> v = {Entry(1800, 0), Entry(0, 0), Entry(700, 1), Entry(1800, 1)};
  SortRateEntries(v.data(), static_cast<u16>(v.size()));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].rate, 700);
  EXPECT_EQ(v[1].rate, 1800);
  EXPECT_EQ(v[1].kind, 0);
  EXPECT_EQ(v[2].rate, 1800);
  EXPECT_EQ(v[2].kind, 1);
  EXPECT_EQ(v[3].rate, 0);

  // The argument order does not change the answer.
  const ReducaoZRateEntry zero = Entry(0, 0), low = Entry(5, 0);
  EXPECT_GT(CompareRateEntries(&zero, &low), 0);
  EXPECT_LT(CompareRateEntries(&low, &zero), 0);
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(RateEntryOrderTest, IsAStrictWeakOrdering) {
  std::vector<ReducaoZRateEntry> all;
  // Five rates and three kinds give 15 entries and 3375 triples. 0 and 65535 are the ends of the
  // u16 range, where a difference cut to 16 bits would have the wrong sign.
  for (u16 rate : {u16{0}, u16{1}, u16{700}, u16{1800}, u16{65535}}) {
    for (u8 kind : {u8{0}, u8{1}, u8{2}}) all.push_back(Entry(rate, kind));
  }
  for (const auto& a : all) {
    EXPECT_EQ(CompareRateEntries(&a, &a), 0);
    for (const auto& b : all) {
      EXPECT_EQ(Sign(CompareRateEntries(&a, &b)), -Sign(CompareRateEntries(&b, &a)));
      for (const auto& c : all) {
        const int ab = CompareRateEntries(&a, &b), bc = CompareRateEntries(&b, &c);
        const int ac = CompareRateEntries(&a, &c);
        if (ab < 0 && bc < 0) {
          EXPECT_LT(ac, 0);
        }
        // Different entries can tie, such as kinds 1 and 2 at one rate, so equivalence must carry
        // over from pair to pair too.
        if (ab == 0 && bc == 0) {
          EXPECT_EQ(ac, 0);
        }
      }
    }
  }
}

TEST(RateEntryOrderTest, SortIsStableForEquivalentEntries) {
  std::vector<ReducaoZRateEntry> v = {Entry(0, 0, 1), Entry(1200, 2, 2), Entry(1200, 1, 3),
                                      Entry(0, 5, 4), Entry(1200, 0, 5), Entry(1200, 7, 6)};
  SortRateEntries(v.data(), static_cast<u16>(v.size()));
  // These are the amounts used as tags. Kind 0 at rate 1200 (5) leads, kinds 2, 1 and 7 tie and
  // keep their input order (2, 3, 6), and the zero rates (1, 4) close.
  const int expected[] = {5, 2, 3, 6, 1, 4};
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].amount.w[0], u32(expected[i])) << i;

  // A full table of 80 entries with many equal keys sorts without trouble.
  ReducaoZTotals t;
  for (u16 i = 0; i < kReducaoZRateEntries; ++i) {
    // Rates cycle through 0, 200, 400, 100, 300 and kinds through 0, 1, 2, so the 80 entries share
    // just 15 keys.
    t.rateEntries[i] = Entry(static_cast<u16>((i * 7) % 5 * 100), static_cast<u8>(i % 3), i);
  }
  SortRateEntries(t.rateEntries, kReducaoZRateEntries);
  for (u16 i = 1; i < kReducaoZRateEntries; ++i) {
    EXPECT_LE(CompareRateEntries(&t.rateEntries[i - 1], &t.rateEntries[i]), 0);
  }
}

TEST(ReducaoZTotalsTest, ClearAndAccessors) {
  ReducaoZTotals t;
  // The non-zero fill reveals a byte that Clear skips, which memory that happened to be 0 would
  // hide.
  std::memset(static_cast<void*>(&t), 0x5C, sizeof t);
  t.Clear();
  const auto* bytes = reinterpret_cast<const u8*>(&t);
  for (std::size_t i = 0; i < sizeof t; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (i16 i = 0; i < 80; ++i) {
    EXPECT_EQ(t.GetRateValue(i), 0);
    EXPECT_EQ(t.GetRateKind(i), 0);
    EXPECT_TRUE(t.GetRateTotal(i)->IsZero());
  }

  t.rateEntries[79] = Entry(1700, 1, 42);
  EXPECT_EQ(t.GetRateValue(79), 1700);
  EXPECT_EQ(t.GetRateKind(79), 1);
  EXPECT_EQ(t.GetRateTotal(79)->w[0], 42u);
  // A bad index gives a null total, which callers must test for, but a rate of 0, which looks the
  // same as a real entry of rate 0.
  for (i16 bad : {i16{-1}, i16{80}, i16{32767}}) {
    EXPECT_EQ(t.GetRateTotal(bad), nullptr);
    EXPECT_EQ(t.GetRateValue(bad), 0);
    EXPECT_EQ(t.GetRateKind(bad), 0);
  }

  t.rateEntryCount = 0x10005;  // only the low 16 bits count
  EXPECT_EQ(t.GetRateEntryCount(), 5);
  t.rateEntryCount = 500;
  EXPECT_EQ(t.GetRateEntryCount(), kReducaoZRateEntries);

  // The array follows the order of the totals in memory, 12 bytes apart: GetTotalF at byte 1284,
  // GetVendaBruta at 1284 + 156 = 1440. Moving a total breaks the check below.
  Int96* (ReducaoZTotals::*const fixed[])() = {
      &ReducaoZTotals::GetTotalF,         &ReducaoZTotals::GetTotalI,
      &ReducaoZTotals::GetTotalN,         &ReducaoZTotals::GetTotalFS,
      &ReducaoZTotals::GetTotalIS,        &ReducaoZTotals::GetTotalNS,
      &ReducaoZTotals::GetDescontosIcms,  &ReducaoZTotals::GetDescontosIssqn,
      &ReducaoZTotals::GetAcrescimosIcms, &ReducaoZTotals::GetAcrescimosIssqn,
      &ReducaoZTotals::GetCancelamentosIcms, &ReducaoZTotals::GetCancelamentosIssqn,
      &ReducaoZTotals::GetOperacoesNf,    &ReducaoZTotals::GetVendaBruta};
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(reinterpret_cast<u8*>((t.*fixed[i])()) - reinterpret_cast<u8*>(&t),
              static_cast<std::ptrdiff_t>(1284 + 12 * i));
  }
  t.SetPeriodGrandTotal(M("5.00"));
  Int96 stored;
  std::memcpy(&stored, reinterpret_cast<u8*>(&t) + 1284 + 12 * 14, 12);
  EXPECT_EQ(Text(stored), Text(M("5.00")));

  const ReducaoZTotals fresh;  // built clear
  EXPECT_EQ(fresh.rateEntryCount, 0u);
  EXPECT_TRUE(fresh.fixedTotals[14].IsZero());
}

TEST(CrcBlock988Test, ValidOnlyWithTheCrcOfItsData) {
  auto block = std::make_unique<CrcBlock988>();
  block->Clear();
  EXPECT_FALSE(block->IsValid());  // the CRC-32 of 984 zero bytes is not 0
  const auto* bytes = reinterpret_cast<const u8*>(block.get());
  // The CRC covers the 984 bytes after its own 4-byte field, so storing it does not change its
  // input.
  block->crc = emutest::BitwiseCrc32(bytes + 4, 984);
  EXPECT_TRUE(block->IsValid());
  block->coo = 1;
  EXPECT_FALSE(block->IsValid());
}

TEST(CrcBlock988Test, CopyOfTheLastReduction) {
  auto s = emutest::NewState();
  s->cro = 2;
  s->crz = 33;
  s->coo = 4321;
  s->cfd = 9;
  s->cfc = 5;
  s->ccdNotIssuedCount = 6;
  s->dayFiscalTotals.gross = M("123.45");
  s->dayNonFiscalTotals.suprimento = M("7.00");
  s->taxRates[3].rate = 1800;
  s->dayStart = EcfTime(1245024000u);
  auto block = std::make_unique<CrcBlock988>();
  block->Clear();
  // The marker shows whether the copy writes this field. It does not, so a caller must compute the
  // CRC after copying before IsValid can hold.
  block->crc = 0xDEADBEEF;
  block->CopyLastReducaoZ(*s);

  const auto* b = reinterpret_cast<const u8*>(block.get());
  const auto* st = emutest::Bytes(*s);
  EXPECT_EQ(block->crc, 0xDEADBEEFu);                  // left alone
  EXPECT_EQ(std::memcmp(b + 8, st + 732, 24), 0);      // cro .. cfd
  u32 coo;
  std::memcpy(&coo, b + 12, 4);
  EXPECT_EQ(coo, 4321u);
  EXPECT_EQ(std::memcmp(b + 32, st + 2478, 130), 0);   // day counters
  // From here the ranges join without gaps: 164 + 348 = 512, 512 + 408 = 920, 920 + 64 = 984, and
  // 984 + 4 = 988, the end of the block.
  EXPECT_EQ(std::memcmp(b + 164, st + 10136, 348), 0); // day fiscal totals, gross first
  EXPECT_EQ(std::memcmp(b + 512, st + 10484, 408), 0); // day non-fiscal totals
  EXPECT_EQ(std::memcmp(b + 920, st + 1818, 64), 0);   // tax rates
  EXPECT_EQ(std::memcmp(b + 984, st + 764, 4), 0);     // day start
  EXPECT_EQ(block->dayCounters.cfc, 5);
}

}  // namespace
