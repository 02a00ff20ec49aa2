// The printer state from the fiscal memory (identification block, rebuild,
// currency) and the refused appends, against builder-made images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "fiscalmemory/EmulatedMf.h"
#include "platform/ModuleState.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "support/RecordingMessageSink.h"
#include "fixtures/TempDir.h"

namespace {

using testsupport::FiscalMemoryImageBuilder;

// The marker __extension__ keeps a pedantic build from complaining about the 128-bit type, which
// standard C++ lacks.
__extension__ typedef unsigned __int128 u128;

// Joins the three 32-bit words with w[0] lowest, so a grand total compares as one number: words 5,
// 1, 0 give 2^32 + 5.
u128 Value(const Int96& v) {
  return (static_cast<u128>(v.w[2]) << 64) | (static_cast<u128>(v.w[1]) << 32) | v.w[0];
}

// Takes exactly n bytes and does not stop at a zero, so a fixed-width field is compared with its
// trailing blanks and any zero byte in it.
std::string Text(const char* p, std::size_t n) { return std::string(p, n); }

class MfStateRestoreTest : public ::testing::Test {
 protected:
  // g_DumpFile and g_MfAttached are not members of the fixture and outlive it. The reset runs
  // after each test, also after one that a failed ASSERT cut short, so the next test does not
  // start from leftovers.
  void TearDown() override { platform::ResetModuleState(); }

  // Puts the builder's image behind mf: write it to a file, open that file, attach, rescan. A
  // failed ASSERT in here leaves only this helper; the test that called it goes on.
  void Map(const FiscalMemoryImageBuilder& builder) {
    // A test may call Map several times, so the dump of the previous call is closed before another
    // is opened.
    g_DumpFile.Close();
    // The counter gives each call its own file name, dump-1.bin, then dump-2.bin, so no image is
    // written over an earlier one.
    const std::string path = dir.File("dump-" + std::to_string(++dumps) + ".bin");
    ASSERT_TRUE(builder.WriteDump(path, std::string(256, '\x5A')));
    ASSERT_EQ(g_DumpFile.Open(path.c_str(), TRUE), TRUE);
    mf.image.Attach();
    // The rescan comes last because mf has to take its counters from the image just attached, not
    // from that of an earlier call.
    mf.Rescan();
  }

  // Declared first and so destroyed last: the directory is still there while the members below it
  // are torn down.
  testsupport::TempDir dir;
  testsupport::RecordingMessageSink sink;
  EmulatedMf mf;
  std::unique_ptr<EcfState> state = std::make_unique<EcfState>();
  int dumps = 0;
};

TEST_F(MfStateRestoreTest, FillIdentificationCopiesTheRecords) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  testsupport::MfIdentificationFields id;
  id.serialSuffix = 0x07;  // below 32: printed as a blank
  b.PutIdentification(0, id);
  Map(b);
  EcfIdentification block;
  // The block starts full of 0xCC, so a byte the call leaves untouched cannot pass for a zero or a
  // blank. The check of the reserved bytes at the end depends on this.
  std::memset(static_cast<void*>(&block), 0xCC, sizeof block);
  ASSERT_EQ(mf.FillIdentification(&block), kMfStatusReady);
  // The head of the block is a plain copy of mf's counters: 22 bytes, the same eleven 16-bit
  // values that the append test saves.
  EXPECT_EQ(0, std::memcmp(block.mfCounterHead, mf.counters, 22));
  EXPECT_EQ(Text(block.serialNumber, 20), "TV000000000000000001");
  EXPECT_EQ(Text(block.brand, 15), "TAVIDREL       ");
  EXPECT_EQ(Text(block.model, 20), "TV-1000 FI          ");
  EXPECT_EQ(Text(block.ecfType, 7), "ECF-IF ");
  EXPECT_EQ(Text(block.identificationText, 15), "OPAQUE FIELD 15");
  EXPECT_EQ(block.serialNumberSuffix, ' ');
  EXPECT_EQ(Text(block.mfdSerialNumber, 20), "MFD00000000000000002");  // the last serial record
  EXPECT_EQ(Text(block.cnpj, 20), "12345678000195      ");
  EXPECT_EQ(Text(block.ie, 20), "123456789           ");
  EXPECT_EQ(Text(block.im, 20), "987654              ");
  EXPECT_EQ(Text(block.codeWord, 10), "ABCDEFGHIJ");
  EXPECT_EQ(block.printerKind, 'F');
  EXPECT_EQ(Text(block.taxpayerUf, 2), "SP");
  EXPECT_EQ(Text(block.currencySymbol, 2), "R$");
  // The 2 comes with the user record: in FillIdentificationStopsAtWhatIsMissing, where that record
  // is damaged, the same memory gives 0.
  EXPECT_EQ(block.mfUnitDecimals, 2);
  EXPECT_EQ(block.decimalsRecordIndex, 0);
  const std::vector<u8> zeros(sizeof block.reserved, 0);
  EXPECT_EQ(0, std::memcmp(block.reserved, zeros.data(), zeros.size()));
}

TEST_F(MfStateRestoreTest, TheLastDecimalPlacesRecordDecidesTheDecimals) {
  struct Case {
    u8 userDecimals;
    std::vector<std::pair<u8, u8>> records;  // quantity, price
    u8 decimals;
    u8 index;
  };
  // Only the last record counts, and it sets the decimals unless it is quantity 2 with price 3,
  // which leaves the user record's value. In the fourth case the user record says 3 and the
  // records are (2,2) and (2,3). Applied one after the other they would give 2; the expected value
  // is 3, with index 1 for the last record.
  const Case cases[] = {
      {2, {}, 2, 0},
      {3, {{2, 2}}, 2, 0},
      {2, {{2, 2}, {3, 2}}, 3, 1},
      {3, {{2, 2}, {2, 3}}, 3, 1},  // quantity 2, price 3: unchanged
      {2, {{3, 3}, {2, 3}, {2, 2}}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.userDecimals) << " with " << c.records.size());
    FiscalMemoryImageBuilder b(testsupport::MfGeometry::Large());  // decimals apart from the records
    b.PutTypicalMemory();
    // Blanks the record the typical memory puts in the first decimals slot, so that the case
    // without records really has none.
    b.PutPlain(b.DecimalsOffset(0), std::vector<u8>(15, 0));
    testsupport::MfUserFields user;
    user.decimals = c.userDecimals;
    // Writes the user record in slot 0 again, now with the decimals of this case.
    b.PutUser(0, user, 0, 20);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      // Record i goes to index i, so the expected index is the number of records less one, or 0
      // when there are none.
      b.PutDecimals(static_cast<u32>(i), c.records[i].first, c.records[i].second, 1, 5);
    }
    // The module must be told the builder's large geometry before Map attaches and scans the
    // image; with other offsets it would look for the records in the wrong places.
    SetMfTailAreaOffset(b.Geometry().tailOffset);
    SetMfExtraReducaoZSlots(b.Geometry().extraSlots);
    SetMfImageSize(b.Geometry().imageSize);
    Map(b);
    EcfIdentification block;
    ASSERT_EQ(mf.FillIdentification(&block), kMfStatusReady);
    EXPECT_EQ(block.mfUnitDecimals, c.decimals);
    EXPECT_EQ(block.decimalsRecordIndex, c.index);
  }
}

TEST_F(MfStateRestoreTest, FillIdentificationStopsAtWhatIsMissing) {
  {
    FiscalMemoryImageBuilder b;  // nothing readable: 0 and a zero block
    Map(b);
    EcfIdentification block;
    // Garbage first, so that the all-zero comparison shows the call clears the block even when it
    // finds nothing to put in it.
    std::memset(static_cast<void*>(&block), 0xCC, sizeof block);
    EXPECT_EQ(mf.FillIdentification(&block), kMfStatusNoIdentification);
    const std::vector<u8> zeros(sizeof block, 0);
    EXPECT_EQ(0, std::memcmp(&block, zeros.data(), sizeof block));
  }
  {
    FiscalMemoryImageBuilder b;  // last user record damaged: 7, taxpayer data left zero
    b.PutTypicalMemory();
    // Damage to one stored byte inside the record is enough for the whole record to be refused.
    b.FlipStoredBits(b.RecordOffset(0) + 30);
    Map(b);
    EcfIdentification block;
    EXPECT_EQ(mf.FillIdentification(&block), kMfStatusNoUserRecord);
    // A missing user record does not empty the block: what comes from the other records is still
    // filled in, and only the status tells that the taxpayer data is absent.
    EXPECT_EQ(Text(block.serialNumber, 20), "TV000000000000000001");
    EXPECT_EQ(block.cnpj[0], 0);
    // Only the decimals are set: the record (quantity 2, price 3) leaves them as they were.
    EXPECT_EQ(block.mfUnitDecimals, 0);
    EXPECT_EQ(block.decimalsRecordIndex, 0);
  }
}

TEST_F(MfStateRestoreTest, RestoreEcfStateTakesTheCountersOfTheLastReduction) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);  // Z crz 1..3 in slots 2..4
  Map(b);
  // The clock starts at 0, so the time checked below can only come from the restore.
  state->clock = EcfTime(0u);
  EXPECT_EQ(mf.RestoreEcfState(state.get()), kMfRead);
  EXPECT_EQ(state->crz, 3);
  // The typical Z records derive their values from the crz: coo is 100 * crz + 7, here 307, and
  // the grand total is 123456789 * crz * 100, here 37037036700.
  EXPECT_EQ(state->coo, 307u);
  EXPECT_EQ(state->cro, 1);
  EXPECT_TRUE(Value(state->grandTotal) == u128{123456789ull * 3} * 100);
  // The typical Z records lie one day, 86,400 seconds, apart, so the third is three days after the
  // base time.
  EXPECT_EQ(state->clock.value, FiscalMemoryImageBuilder::kTypicalTime + 86400 * 3);
  EXPECT_EQ(state->cfd, 3u);
  EXPECT_EQ(Text(state->identification.currencySymbol, 2), "R$");
  EXPECT_EQ(state->unitDecimals, 2);
  EXPECT_EQ(Text(state->identification.serialNumber, 20), "TV000000000000000001");
  // The restore changes many fields of the state, so its checksum has to be brought up to date
  // before the call returns.
  EXPECT_TRUE(state->IsChecksumValid());
}

TEST_F(MfStateRestoreTest, RestoreEcfStateAfterARegistrationAndARestart) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);
  testsupport::MfUserFields user;
  user.cro = 0;
  user.userNumber = 2;
  user.currency = std::string("\x01\x02", 2);
  // The typical memory ends with the Z record in slot 4, so the two new records take slots 5 and 6
  // and are the newest.
  b.PutUser(5, user, 3, 900000);      // a new taxpayer after crz 3
  b.PutRestart(6, ' ', 7, 0, 3, 900100);  // the newest record: sets the CRO
  Map(b);
  mf.RestoreEcfState(state.get());
  EXPECT_EQ(state->cro, 7);
  // The reduction count runs on across the change of taxpayer, while the coo and the grand total
  // start again from 0 although the older Z records hold values for them.
  EXPECT_EQ(state->crz, 3);
  EXPECT_EQ(state->coo, 0u);
  EXPECT_TRUE(Value(state->grandTotal) == 0);
  // The time is that of the restart record, the newest one, not the 900000 of the user record.
  EXPECT_EQ(state->clock.value, 900100u);
  EXPECT_EQ(Text(state->identification.currencySymbol, 2), " R");  // not printable
  EXPECT_EQ(state->identification.mfCounterHead[kMfUserNumber], 2);
}

// The rebuild walks back four points: a damaged slot is one, so a Z record
// behind three damaged slots is reached and one behind four is not; a
// restart record sets the CRO only as the newest record.
TEST_F(MfStateRestoreTest, RestoreEcfStateWalksBackFourPoints) {
  enum Slot { kDamaged, kRestartCro5, kZCro4, kZ5Cro0, kZ6Cro0 };
  struct Case {
    const char* what;
    std::vector<Slot> after;  // slots after the typical memory's Z records (crz 1..3, CRO 1)
    u16 crz;
    u32 coo;
    u64 gt;
    u16 cro;
  };
  // The walk starts at the newest slot. With three damaged slots it visits 7, 6, 5 and 4, and slot
  // 4 holds crz 3; with four it visits 8 to 5 and ends with nothing. In the third case slot 7 is
  // damaged, so the restart in slot 6 is not the newest record: its CRO 5 is passed over and the 4
  // of the Z record in slot 5 is taken.
  const Case cases[] = {
      {"three damaged, then the Z of crz 3", {kDamaged, kDamaged, kDamaged}, 3, 307, 123456789ull * 3, 1},
      {"four damaged: the walk ends first", {kDamaged, kDamaged, kDamaged, kDamaged}, 0, 0, 0, 0},
      {"damaged, a restart with CRO 5, a Z with CRO 4", {kZCro4, kRestartCro5, kDamaged}, 4, 407,
       123456789ull * 4, 4},
      // Without a CRO the walk reads on past the newest Z, whose counters stay.
      {"two Z records of CRO 0", {kZ5Cro0, kZ6Cro0}, 6, 607, 123456789ull * 6, 0},
  };
  // Ten days after the base time, so the added slots are later than the typical Z records.
  const u32 t = FiscalMemoryImageBuilder::kTypicalTime + 86400 * 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FiscalMemoryImageBuilder b;
    b.PutTypicalMemory(3);  // Z records in slots 2..4
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      const u32 slot = static_cast<u32>(5 + i);
      switch (c.after[i]) {
        case kDamaged:
          // The slot is a complete Z record of crz 9 before its bits are flipped. If the damage
          // went unnoticed, crz 9 would show up in the result.
          b.PutReducaoZ(slot, FiscalMemoryImageBuilder::TypicalReducaoZ(9), 9, t + static_cast<u32>(i));
          b.FlipStoredBits(b.RecordOffset(slot) + 200);
          break;
        case kRestartCro5:
          b.PutRestart(slot, ' ', 5, 0, 4, t + static_cast<u32>(i));
          break;
        case kZCro4: {
          testsupport::MfZFields z = FiscalMemoryImageBuilder::TypicalReducaoZ(4);
          z.cro = 4;
          b.PutReducaoZ(slot, z, 4, t + static_cast<u32>(i));
          break;
        }
        case kZ5Cro0:
        case kZ6Cro0: {
          const u16 crz = c.after[i] == kZ5Cro0 ? 5 : 6;
          testsupport::MfZFields z = FiscalMemoryImageBuilder::TypicalReducaoZ(crz);
          z.cro = 0;
          b.PutReducaoZ(slot, z, crz, t + static_cast<u32>(i));
          break;
        }
      }
    }
    Map(b);
    // A fresh state for each case, so that counters restored by the previous one cannot satisfy
    // the checks.
    state = std::make_unique<EcfState>();
    state->clock = EcfTime(1u);
    mf.RestoreEcfState(state.get());
    EXPECT_EQ(state->crz, c.crz);
    EXPECT_EQ(state->coo, c.coo);
    EXPECT_TRUE(Value(state->grandTotal) == u128{c.gt} * 100);
    EXPECT_EQ(state->cro, c.cro);
  }
}

TEST_F(MfStateRestoreTest, RestoreEcfStateWithoutTaxpayerDataKeepsTheDefaults) {
  FiscalMemoryImageBuilder b;
  // The identification record is the only one in this memory.
  b.PutIdentification(0, {});
  Map(b);
  // No serial record (status 1) and then no user record either: 7.
  EXPECT_EQ(mf.RestoreEcfState(state.get()), kMfStatusNoUserRecord);
  EXPECT_EQ(state->crz, 0);
  EXPECT_EQ(Text(state->firmwareVersion, 6), "010002");
  // A restore that ends with an error status still leaves a state whose checksum holds.
  EXPECT_TRUE(state->IsChecksumValid());
}

TEST_F(MfStateRestoreTest, LoadCurrencySymbolOpensTheMemory) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  Map(b);
  EXPECT_EQ(mf.LoadCurrencySymbol(state.get()), kMfStatusReady);
  EXPECT_EQ(Text(state->identification.currencySymbol, 2), "R$");
  // Checked after the call: the memory has to be attached once the symbol has been read.
  EXPECT_EQ(g_MfAttached, 1u);
}

// ---- Appends ---------------------------------------------------------------------

TEST_F(MfStateRestoreTest, EveryAppendIsRefusedAndChangesNothing) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  Map(b);
  // The crz must differ from that of the last Z record. With an equal one AppendReducaoZ would
  // report the record as already there instead of refusing it, as the next test shows.
  state->crz = 9;
  state->clock = EcfTime(1000u);
  std::memcpy(state->firmwareVersion, "010203", 6);
  u16 before[11];
  std::memcpy(before, mf.counters, sizeof before);
  // The stored form of the image is kept for the byte comparison at the end.
  const std::vector<u8> image = b.Stored();
  const u8 bytes[1024] = {};

  // One append with the status it must return and the number of message boxes it must show.
  struct Append {
    const char* name;
    std::function<u32()> call;
    u32 result;
    std::size_t boxes;
  };
  // A refusal normally shows at least one box. The two "past" cases use an index beyond the range,
  // 44 and 6, and return without any; for the block the status changes too, from 4 to 3.
  const Append appends[] = {
      {"serial", [&] { return mf.AppendMfdSerialRecord(bytes, state.get()); }, 4, 1},
      {"print", [&] { return mf.AppendMfdPrintRecord(1, 2, state.get(), EcfTime(5u)); }, 4, 1},
      {"software", [&] { return mf.AppendSbVersionRecord(state.get(), 2, EcfTime(5u)); }, 4, 1},
      {"software past", [&] { return mf.AppendSbVersionRecord(state.get(), 44, EcfTime(5u)); }, 4, 0},
      {"decimals", [&] { return mf.AppendDecimalsRecord(2, 2, state.get(), 1, EcfTime(5u)); }, 4, 1},
      {"init", [&] { return mf.AppendMfdInitRecord(state.get(), 0xAA, EcfTime(5u)); }, 4, 1},
      {"user", [&] { return mf.AppendUserRecord(bytes, state.get(), EcfTime(5u)); }, 4, 5},
      {"reducao", [&] { return mf.AppendReducaoZ(state.get()); }, 4, 5},
      {"restart", [&] { return mf.AppendRestartRecord(1, state.get(), EcfTime(5u)); }, 4, 5},
      {"identification", [&] { return mf.WriteIdentification(bytes, state.get()); }, 7, 3},
      {"block", [&] { return mf.WriteBlock(bytes, 1); }, 4, 1},
      {"block past", [&] { return mf.WriteBlock(bytes, 6); }, 3, 0},
  };
  for (const Append& a : appends) {
    SCOPED_TRACE(a.name);
    // Emptied before each call, so the boxes counted belong to this append alone.
    sink.Clear();
    EXPECT_EQ(a.call(), a.result);
    EXPECT_EQ(sink.Shown().size(), a.boxes);
    for (const auto& shown : sink.Shown()) EXPECT_EQ(shown.caption, "Atenção");
    EXPECT_EQ(0, std::memcmp(before, mf.counters, sizeof before));
  }
  // The refused decimals record must not leave its index in the state either.
  EXPECT_EQ(state->identification.decimalsRecordIndex, 0);
  u8 stored[4096];
  // Compares the whole image in pieces of 4,096 bytes. The last piece is compared in full too, so
  // the image size has to be a multiple of that.
  for (u32 offset = 0; offset < image.size(); offset += sizeof stored) {
    mf.ReadStoredBytes(offset, stored, sizeof stored);
    // ASSERT stops at the first piece that differs, and the offset printed tells where it is.
    ASSERT_EQ(0, std::memcmp(stored, image.data() + offset, sizeof stored)) << offset;
  }
}

TEST_F(MfStateRestoreTest, AppendingARecordThatIsAlreadyThereWritesNothing) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);
  b.PutRestart(5, ' ', 1, 0x42, 3, 100);
  Map(b);
  state->crz = 3;  // the last Z record has crz 3
  EXPECT_EQ(mf.AppendReducaoZ(state.get()), kMfRead);
  // The stored restart record carries the same 0x42 but the time 100, while this call passes 7:
  // the time plays no part in recognising the record.
  EXPECT_EQ(mf.AppendRestartRecord(0x42, state.get(), EcfTime(7u)), kMfRead);
  // No box separates this outcome from a refusal.
  EXPECT_TRUE(sink.Shown().empty());
}

}  // namespace
