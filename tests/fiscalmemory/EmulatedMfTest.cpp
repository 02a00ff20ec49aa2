// The emulated fiscal memory and its readers, against images made by the
// test-side FiscalMemoryImageBuilder and mapped as real dump files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "fiscalmemory/EmulatedMf.h"
#include "platform/ModuleState.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "support/RecordingMessageSink.h"
#include "fixtures/TempDir.h"

namespace {

using testsupport::FiscalMemoryImageBuilder;
using testsupport::MfGeometry;
using testsupport::MfZFields;

// The type is a compiler extension; __extension__ keeps pedantic warnings about it quiet. 128 bits
// hold any Int96, so expected amounts can be multiplied by 100 without overflow.
__extension__ typedef unsigned __int128 u128;

// Joins the three 32-bit words, w[0] lowest and w[2] highest. The casts come before the shifts
// because shifting a narrower operand by 64 would be undefined.
u128 Value(const Int96& v) {
  return (static_cast<u128>(v.w[2]) << 64) | (static_cast<u128>(v.w[1]) << 32) | v.w[0];
}

// With the default geometry the block and decimal-places areas lie inside
// the last slots of the record area; the record counts of the typical memory
// are clearer without them.
void EraseTailRecordsInsideTheRecordArea(FiscalMemoryImageBuilder& b) {
  // Plain zeros are stored as 0xFF, the erased state, so the record slots under these bytes read
  // as empty again. Call this after PutTypicalMemory, which fills slot 0 of both areas, and before
  // OpenImage writes the dump. The lengths are one block (1024) and one decimal-places record
  // (15).
  b.PutPlain(b.BlockOffset(0), std::vector<u8>(1024, 0));
  b.PutPlain(b.DecimalsOffset(0), std::vector<u8>(15, 0));
}

class EmulatedMfTest : public ::testing::Test {
 protected:
  // The geometry settings and g_DumpFile are module state that outlives the fixture. Without the
  // reset a later test would start with this one's geometry or a dump still open. TearDown also
  // runs when an ASSERT has ended the test early.
  void TearDown() override { platform::ResetModuleState(); }

  // Writes the image (its first imageBytes bytes) and a short detail tape as
  // a dump, maps it read-only with the builder's geometry and opens the
  // memory; returns the status of Open.
  u32 OpenImage(const FiscalMemoryImageBuilder& builder, u32 imageBytes = 0xFFFFFFFFu) {
    const MfGeometry& g = builder.Geometry();
    // The geometry goes in before mf.Open, which scans the areas to build the counter head and
    // would otherwise look for them at the previous test image's offsets.
    SetMfImageSize(g.imageSize);
    SetMfTailAreaOffset(g.tailOffset);
    SetMfExtraReducaoZSlots(g.extraSlots);
    // A test may call OpenImage several times, so the previous dump is closed before the next is
    // opened.
    g_DumpFile.Close();
    const std::string path = dir.File("dump-" + std::to_string(++dumps) + ".bin");
    // EXPECT is used here since ASSERT returns without a value and cannot stand in a function that
    // returns a status. The 256 tape bytes follow the image in the file, and the default
    // imageBytes leaves the image uncut.
    EXPECT_TRUE(builder.WriteDump(path, std::string(256, '\x5A'), imageBytes));
    EXPECT_EQ(g_DumpFile.Open(path.c_str(), TRUE), TRUE);
    return mf.Open();
  }

  testsupport::TempDir dir;
  testsupport::RecordingMessageSink sink;
  EmulatedMf mf;
  // Gives each dump of a test its own name: dump-1.bin, dump-2.bin and so on, so a later image is
  // not written over an earlier file.
  int dumps = 0;
};

// ---- Stored form -------------------------------------------------------------

TEST_F(EmulatedMfTest, WorkedExampleOfTheStoredFormReadsBack) {
  // The decimal-places record of the layout comment: crz 7, 2024-01-02
  // 03:04:05 UTC, 2 and 3 decimals.
  FiscalMemoryImageBuilder b;
  b.PutDecimals(0, 2, 3, 7, 0x65937D25);
  const std::vector<u8> stored(b.Stored().begin() + b.DecimalsOffset(0),
                               b.Stored().begin() + b.DecimalsOffset(0) + 15);
  // Each byte is the complement of the plain one. F8 FF gives 07 00, crz 7 low byte first; 6F
  // gives the kind 0x90; DA 82 6C 9A gives 25 7D 93 65, the time 0x65937D25 low byte first; FD and
  // FC give the decimals 2 and 3. The trailing FF bytes are plain zeros.
  EXPECT_EQ(stored, (std::vector<u8>{0xB9, 0x2F, 0xF8, 0xFF, 0x6F, 0xDA, 0x82, 0x6C, 0x9A, 0xDF,
                                     0xFD, 0xFC, 0xFF, 0xFF, 0xFF}));
  OpenImage(b);
  MfDecimalsRecord record;
  ASSERT_EQ(mf.ReadDecimalsRecord(reinterpret_cast<u8*>(&record), 0), kMfRead);
  EXPECT_EQ(record.head.GetCrz(), 7);
  EXPECT_EQ(record.head.kind, kMfKindDecimals);
  EXPECT_EQ(record.head.GetTimeSeconds(), 1704164645u);
  EXPECT_EQ(record.quantityDecimals, 2);
  EXPECT_EQ(record.priceDecimals, 3);
}

TEST_F(EmulatedMfTest, StoredBytesAreTheComplementAndTheBlockAreaIsMasked) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  OpenImage(b);
  u8 stored[16];
  mf.ReadStoredBytes(0, stored, sizeof stored);
  EXPECT_EQ(0, std::memcmp(stored, b.Stored().data(), sizeof stored));

  const u32 block = b.BlockOffset(0);
  std::vector<u8> masked(64);
  // The read starts 32 bytes before block 0 and runs 32 bytes into it, so one call crosses the
  // edge of the masked area: the first half must come back as stored, the second half as 0xFF.
  mf.ReadStoredBytesMasked(block - 32, masked.data(), 64);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(masked[i], b.Stored()[block - 32 + i]) << i;
  for (int i = 32; i < 64; ++i) EXPECT_EQ(masked[i], 0xFF) << i;
  // The unmasked reader still returns the real block bytes, so the masking belongs to the reader
  // and not to the image.
  mf.ReadStoredBytes(block, masked.data(), 4);
  EXPECT_EQ(0, std::memcmp(masked.data(), b.Stored().data() + block, 4));
}

TEST_F(EmulatedMfTest, DumpImageWritesTheStoredBytes) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  OpenImage(b);
  const std::string path = dir.File("image.bin");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(mf.DumpImage(file, false));
  // The file is closed before it is read back, because buffered output may not have reached it
  // yet.
  std::fclose(file);
  const std::string written = testsupport::ReadFileBytes(path);
  // With false as second argument the dump holds the first 32,768 bytes of the image. That is less
  // than the whole: the 2047 record slots of 241 bytes alone take 493,327 bytes.
  ASSERT_EQ(written.size(), 32768u);
  EXPECT_EQ(0, std::memcmp(written.data(), b.Stored().data(), written.size()));
}

TEST_F(EmulatedMfTest, WritesAreRefusedWithOneBoxPerCall) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  OpenImage(b);
  const u8 data[3] = {1, 2, 3};
  // A start value other than 0 proves that the refused call itself sets the count to 0.
  u16 written = 99;
  EXPECT_FALSE(mf.image.WriteBytes(0x803, data, 3, &written));
  EXPECT_EQ(written, 0);
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].caption, "Atenção");
  EXPECT_NE(sink.Shown()[0].text.find("OPERAÇÃO NÃO PERMITIDA:\n"), std::string::npos);
  EXPECT_NE(sink.Shown()[0].text.find("Offset de destino: 00803h"), std::string::npos);
  EXPECT_TRUE(sink.Shown()[0].flags & platform::MB_ICONERROR);
  // A write of no bytes succeeds and shows no box, so the number of boxes stays at one.
  EXPECT_TRUE(mf.image.WriteBytes(0x803, data, 0, &written));
  EXPECT_EQ(sink.Shown().size(), 1u);
  u8 stored[3];
  mf.ReadStoredBytes(0x803, stored, 3);
  EXPECT_EQ(0, std::memcmp(stored, b.Stored().data() + 0x803, 3));
}

// ---- Open, status and the counter head ---------------------------------------

TEST_F(EmulatedMfTest, NoDumpMappedGivesStatusZeroAndBadReads) {
  // OpenImage is not called, so no dump is mapped. Open still marks the memory as attached, and
  // the readers answer kMfBad, not kMfEmpty: a missing image must not pass for an erased one.
  EXPECT_EQ(mf.Open(), kMfStatusNoIdentification);
  EXPECT_EQ(g_MfAttached, 1u);
  u8 record[50];
  EXPECT_EQ(mf.ReadMfdSerialRecord(record, 0), kMfBad);
  u8 identification[89];
  EXPECT_FALSE(mf.ReadIdentification(identification));
  // Without an image the head reports all 2047 record slots as used, so it offers no free slot.
  EXPECT_EQ(mf.counters[kMfRecordSlotsUsed], 2047);
}

TEST_F(EmulatedMfTest, ErasedImageIsEmptyEverywhere) {
  FiscalMemoryImageBuilder b;
  EXPECT_EQ(OpenImage(b), kMfStatusNoIdentification);
  // Without an identification the head gives the full slot counts (26, 2047, 1000, 44) as used,
  // although the slots are empty. With an identification an empty area counts 0, as the first case
  // of StatusTellsWhatIsMissing shows for the serial area.
  const u16 start[11] = {0, 0, 0, 0, 0, 0, 26, 2047, 1000, 44, 0};
  EXPECT_EQ(0, std::memcmp(mf.counters, start, sizeof start));
  u8 bytes[1024];
  MfRecord record;
  // Several of these reads take the last slot of their area (999, 43, 19, 9, 5, 2046), so they
  // check the upper index limit as well as the empty answer.
  EXPECT_EQ(mf.ReadMfdSerialRecord(bytes, 0), kMfEmpty);
  EXPECT_EQ(mf.ReadMfdPrintRecord(bytes, 999), kMfEmpty);
  EXPECT_EQ(mf.ReadSbVersionRecord(bytes, 43), kMfEmpty);
  EXPECT_EQ(mf.ReadDecimalsRecord(bytes, 19), kMfEmpty);
  EXPECT_EQ(mf.ReadArea16Record(bytes, 9), kMfEmpty);
  EXPECT_EQ(mf.ReadBlock(bytes, 5), kMfEmpty);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 2046), kMfEmpty);
  EXPECT_EQ(mf.ProbeReducaoZ(bytes, 0), kMfEmpty);
  EXPECT_EQ(mf.FindIdentificationCopy(&record), kMfEmpty);

  u16 counts[18];
  mf.CountRecords(counts);
  // The counts come in threes, one per area: good, damaged, written. Empty slots count as good, so
  // an erased image has its full slot counts there, and good plus damaged gives the slots of the
  // area.
  const u16 expected[18] = {3, 0, 0, 26, 0, 0, 2047, 0, 0, 1000, 0, 0, 44, 0, 0, 10, 0, 0};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(counts[i], expected[i]) << i;
}

TEST_F(EmulatedMfTest, TypicalMemoryOpensReadyWithItsCounterHead) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(3);  // user 0, restart 1, Z 2..4
  EXPECT_EQ(OpenImage(b), kMfStatusReady);
  // Five record slots are used: the user, the restart and three Z records, the last of them in
  // slot 4. The other used counts are 2 serials, 3 prints and 2 software-basic versions.
  const u16 expected[11] = {1, 4, 1, 0, 2, 1, 2, 5, 3, 2, 1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(mf.counters[i], expected[i]) << "element " << i;
  EXPECT_TRUE(mf.VerifyCounters());
  // A head that no longer matches the image is noticed and rebuilt.
  mf.counters[kMfRecordSlotsUsed] = 9;
  // VerifyCounters compares and does not repair, so the wrong 9 is still there after it. GetStatus
  // is the call that rebuilds the head.
  EXPECT_FALSE(mf.VerifyCounters());
  EXPECT_EQ(mf.GetStatus(), kMfStatusReady);
  EXPECT_EQ(mf.counters[kMfRecordSlotsUsed], 5);
}

TEST_F(EmulatedMfTest, StatusTellsWhatIsMissing) {
  {
    FiscalMemoryImageBuilder b;  // identification only
    b.PutIdentification(1, {});
    EXPECT_EQ(OpenImage(b), kMfStatusNoMfdSerial);
    EXPECT_EQ(mf.counters[kMfSerialSlotsUsed], 0);
  }
  {
    FiscalMemoryImageBuilder b;  // the last user record damaged
    b.PutTypicalMemory();
    // One changed byte inside the record is enough to fail its check, so slot 0 no longer counts
    // as a user record.
    b.FlipStoredBits(b.RecordOffset(0) + 40);
    EXPECT_EQ(OpenImage(b), kMfStatusNoUserRecord);
  }
  {
    FiscalMemoryImageBuilder b;  // element 3 points at a restart record (no user record)
    b.PutTypicalMemory();
    // The whole slot is erased first so that no bytes of the user record remain around the restart
    // record. The last-user element is then 0, which is also a valid slot number, so the status
    // has to depend on what slot 0 really holds.
    b.PutPlain(b.RecordOffset(0), std::vector<u8>(241, 0));
    b.PutRestart(0, ' ', 1, 0, 0, 5);
    EXPECT_EQ(OpenImage(b), kMfStatusNoUserRecord);
  }
  {
    FiscalMemoryImageBuilder b;  // every record slot written
    b.PutTypicalMemory();
    // Fills the slots up to 2046. With the default geometry this also overwrites the block and
    // decimal-places areas, which lie inside the last slots.
    for (u32 slot = 5; slot < 2047; ++slot) b.PutRestart(slot, ' ', 2, 0, 3, 7);
    EXPECT_EQ(OpenImage(b), kMfStatusRecordAreaFull);
    EXPECT_EQ(mf.counters[kMfRecordSlotsUsed], 2047);
    EXPECT_EQ(mf.counters[kMfLastRestartRecord], 2046);
  }
}

TEST_F(EmulatedMfTest, OneGoodIdentificationCopyIsEnough) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  // The third copy gets a serial number of its own, so the text read back tells which copy was
  // used.
  testsupport::MfIdentificationFields third;
  third.serialNumber = "THIRD COPY SERIAL 03";
  b.PutIdentification(2, third);
  b.FlipStoredBits(b.IdentificationOffset(0) + 100);
  b.FlipStoredBits(b.IdentificationOffset(1) + 3);
  EXPECT_EQ(OpenImage(b), kMfStatusReady);
  MfIdentificationPayload identification;
  // ReadIdentification goes past the two damaged copies to the third. FindIdentificationCopy below
  // stops at the first copy that is not empty, even when it is damaged.
  ASSERT_TRUE(mf.ReadIdentification(reinterpret_cast<u8*>(&identification)));
  EXPECT_EQ(std::string(identification.serialNumber, 20), "THIRD COPY SERIAL 03");
  EXPECT_EQ(std::string(identification.model, 20), "TV-1000 FI          ");
  EXPECT_EQ(identification.serialSuffix, 'A');
  MfRecord record;
  EXPECT_EQ(mf.FindIdentificationCopy(&record), kMfBad);  // the first non-empty copy is damaged

  // This changes the builder's bytes alone. The memory sees the damage after OpenImage has written
  // and mapped a new dump.
  b.FlipStoredBits(b.IdentificationOffset(2) + 7);
  EXPECT_EQ(OpenImage(b), kMfStatusNoIdentification);
}

TEST_F(EmulatedMfTest, AShortGapInsideTheRecordsIsNotTheirEnd) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(0);  // user 0, restart 1
  for (u32 slot = 2; slot < 200; ++slot) {
    if (slot >= 100 && slot < 105) continue;  // five empty slots
    b.PutReducaoZ(slot, FiscalMemoryImageBuilder::TypicalReducaoZ(static_cast<u16>(slot)),
                  static_cast<u16>(slot), 1000 + slot);
  }
  EXPECT_EQ(OpenImage(b), kMfStatusReady);
  // The used count is the end of the records, not the number written: slots 100 to 104 are empty
  // but still count. A search that stopped at the first empty slot would give 100 and lose the 95
  // records behind the gap.
  EXPECT_EQ(mf.counters[kMfRecordSlotsUsed], 200);
  EXPECT_EQ(mf.counters[kMfLastReducaoZRecord], 199);
  EXPECT_TRUE(mf.VerifyCounters());
}

TEST_F(EmulatedMfTest, UserNumberCountsRegistrationsWithoutANumber) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(0);
  testsupport::MfUserFields unnumbered;
  unnumbered.userNumber = 0;
  // Replaces the typical user record in slot 0 with one whose number is 0. With the second one in
  // slot 2, after the restart in slot 1, two unnumbered registrations give user number 2.
  b.PutUser(0, unnumbered, 0, 10);
  b.PutUser(2, unnumbered, 0, 20);
  EXPECT_EQ(OpenImage(b), kMfStatusReady);
  EXPECT_EQ(mf.counters[kMfUserNumber], 2);
  EXPECT_EQ(mf.counters[kMfLastUserRecord], 2);
  testsupport::MfUserFields fifth;
  fifth.userNumber = 5;
  // A record that carries a number overrides the counting: the result is 5, not 3.
  b.PutUser(3, fifth, 0, 30);
  EXPECT_EQ(OpenImage(b), kMfStatusReady);
  EXPECT_EQ(mf.counters[kMfUserNumber], 5);
}

// ---- Small-record readers ----------------------------------------------------

struct SmallReader {
  const char* name;
  u32 (EmulatedMf::*read)(u8*, i16) const;
  u32 (FiscalMemoryImageBuilder::*offset)(u32) const;
  // Signed like the readers' index parameter, so the test can pass -1 as well as the first index
  // past the end.
  i16 slots;
  u32 size;
  u8 kind;  // 0 for the blocks
};

// One row per reader, so that one test body serves all six areas. The offset function takes the
// place of a fixed address because the areas move with the geometry; slot counts and record sizes
// are the same in both geometries tested.
const SmallReader kSmallReaders[] = {
    {"MfdSerial", &EmulatedMf::ReadMfdSerialRecord, &FiscalMemoryImageBuilder::SerialOffset, 26, 50,
     kMfKindMfdSerial},
    {"MfdPrint", &EmulatedMf::ReadMfdPrintRecord, &FiscalMemoryImageBuilder::PrintOffset, 1000, 23,
     kMfKindMfdPrint},
    {"SbVersion", &EmulatedMf::ReadSbVersionRecord, &FiscalMemoryImageBuilder::SbVersionOffset, 44,
     23, kMfKindSbVersion},
    {"Decimals", &EmulatedMf::ReadDecimalsRecord, &FiscalMemoryImageBuilder::DecimalsOffset, 20, 15,
     kMfKindDecimals},
    {"MfdInit", &EmulatedMf::ReadArea16Record, &FiscalMemoryImageBuilder::MfdInitOffset, 10, 16,
     kMfKindMfdInit},
    {"Block", &EmulatedMf::ReadBlock, &FiscalMemoryImageBuilder::BlockOffset, 6, 1024, 0},
};

TEST_F(EmulatedMfTest, SmallReadersReadEmptyDamagedAndOutOfRangeSlots) {
  for (const MfGeometry geometry : {MfGeometry::Default(), MfGeometry::Large()}) {
    FiscalMemoryImageBuilder b(geometry);
    // Fills slot 0 of all six areas, which the kMfRead check below needs, and leaves their last
    // slots empty for the kMfEmpty check.
    b.PutTypicalMemory();
    // Slot 1 of every area: written and then damaged in one byte.
    b.PutMfdSerial(1, "X", 1, 1);
    b.PutMfdPrint(1, 1, 2, 3, 4, 5, 6);
    b.PutSbVersion(1, 1, 2, 3, 4, 5);
    b.PutDecimals(1, 3, 3, 4, 5);
    b.PutMfdInit(1, 0x55, 1, 2);
    b.PutBlock(1, std::vector<u8>(1020, 0x42));
    // Flips one bit in the last byte of slot 1, for a serial record byte 49 of 50. A check that
    // did not cover the whole record would miss it.
    for (const SmallReader& r : kSmallReaders) b.FlipStoredBits((b.*r.offset)(1) + r.size - 1, 0x10);
    OpenImage(b);
    for (const SmallReader& r : kSmallReaders) {
      SCOPED_TRACE(std::string(r.name) + (geometry.tailOffset ? " large" : " default"));
      std::vector<u8> out(1024);
      ASSERT_EQ((mf.*r.read)(out.data(), 0), kMfRead);
      // The readers deliver plain bytes, so the comparison is with PlainBytes and not with the
      // stored complement.
      EXPECT_EQ(out[0] | 0, b.PlainBytes((b.*r.offset)(0), 1)[0]);
      if (r.kind != 0) {
        EXPECT_EQ(out[4], r.kind);
      }
      EXPECT_EQ((mf.*r.read)(out.data(), 1), kMfBad);
      EXPECT_EQ((mf.*r.read)(out.data(), static_cast<i16>(r.slots - 1)), kMfEmpty);
      EXPECT_EQ((mf.*r.read)(out.data(), r.slots), kMfBad);
      EXPECT_EQ((mf.*r.read)(out.data(), -1), kMfBad);
    }
  }
}

TEST_F(EmulatedMfTest, SmallRecordFieldsAreWhereTheCallersLookForThem) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  OpenImage(b);
  MfMfdSerialRecord serial;
  ASSERT_EQ(mf.ReadMfdSerialRecord(reinterpret_cast<u8*>(&serial), 1), kMfRead);
  EXPECT_EQ(std::string(serial.serialNumber, 20), "MFD00000000000000002");
  EXPECT_EQ(serial.head.GetTimeSeconds(), FiscalMemoryImageBuilder::kTypicalTime + 10);
  MfMfdPrintRecord print;
  ASSERT_EQ(mf.ReadMfdPrintRecord(reinterpret_cast<u8*>(&print), 2), kMfRead);
  EXPECT_EQ(print.GetFirstCoo(), 91u);
  EXPECT_EQ(print.GetLastCoo(), 120u);
  EXPECT_EQ(print.head.GetCrz(), 3);
  MfSbVersionRecord version;
  ASSERT_EQ(mf.ReadSbVersionRecord(reinterpret_cast<u8*>(&version), 1), kMfRead);
  EXPECT_EQ(version.version[0], 1);
  EXPECT_EQ(version.version[1], 0);
  EXPECT_EQ(version.version[2], 2);
  MfMfdInitRecord init;
  ASSERT_EQ(mf.ReadArea16Record(reinterpret_cast<u8*>(&init), 0), kMfRead);
  EXPECT_EQ(init.marker, 0xAA);
}

// ---- Record area ---------------------------------------------------------------

TEST_F(EmulatedMfTest, ReducaoZDecodesEveryFieldAtItsWidth) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(0);
  MfZFields z;
  z.daylightSaving = true;
  z.coo = (1u << 20) - 1;
  z.cro = (1u << 14) - 2;
  // Each partial differs from the next by 1000 and nearly fills its 44 bits, so a field read one
  // place off or cut short gives a wrong value. The other fields likewise sit at or near the top
  // of their widths: 20 bits for coo, 14 for cro, 47 for on, 60 for gt.
  for (std::size_t i = 0; i < 22; ++i) z.partial[i] = (1ull << 44) - 1 - 1000 * i;
  z.dt = 1;
  z.ds = 2;
  z.at = 3;
  z.as = (1ull << 44) - 1;
  z.ct = 5;
  z.cs = 6;
  z.on = (1ull << 47) - 1;
  z.gt = (1ull << 60) - 1;
  for (std::size_t i = 0; i < 16; ++i) {
    z.rates[i] = static_cast<u16>(i == 15 ? (1u << 14) - 1 : 100 * i);
    z.issqn[i] = (i % 3) == 0;
  }
  for (std::size_t i = 0; i < 30; ++i) z.raw[i] = static_cast<u8>(0xFF - i);
  b.PutReducaoZ(2, z, 77, 123456);
  OpenImage(b);

  MfRecord record;
  ASSERT_EQ(mf.ReadReducaoZ(&record, 2), kMfRead);
  EXPECT_EQ(record.crcValid, 1);
  EXPECT_EQ(record.GetKind(), kMfKindReducaoZ);
  EXPECT_EQ(record.GetCrz(), 77);
  EXPECT_EQ(record.GetTime().value, 123456u);
  EXPECT_EQ(record.daylightSaving, 'V');
  EXPECT_EQ(record.coo, z.coo);
  EXPECT_EQ(record.cro, z.cro);
  // Decoding multiplies each amount by 100, so a stored 1 reads as 100. The factor is applied in
  // u128, since a 60-bit value times 100 no longer fits 64 bits.
  for (std::size_t i = 0; i < 22; ++i) EXPECT_TRUE(Value(record.partial[i]) == u128{z.partial[i]} * 100) << i;
  EXPECT_TRUE(Value(record.dt) == 100);
  EXPECT_TRUE(Value(record.ds) == 200);
  EXPECT_TRUE(Value(record.at) == 300);
  EXPECT_TRUE(Value(record.as) == u128{z.as} * 100);
  EXPECT_TRUE(Value(record.ct) == 500);
  EXPECT_TRUE(Value(record.cs) == 600);
  EXPECT_TRUE(Value(record.on) == u128{z.on} * 100);
  EXPECT_TRUE(Value(record.gt) == u128{z.gt} * 100);  // the 60-bit field times 100 needs the third word
  // (2^60 - 1) * 100 is a little under 6.25 * 2^64, so the third word holds 6.
  EXPECT_NE(record.gt.w[2], 0u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(record.rates[i], z.rates[i]) << i;
    EXPECT_EQ(record.ratesIssqn[i], z.issqn[i] ? 1 : 0) << i;
  }
  EXPECT_EQ(0, std::memcmp(record.raw, z.raw.data(), 30));
  // Nothing of the other kinds is filled.
  EXPECT_EQ(record.user.userNumber, 0);
  EXPECT_EQ(record.identification.serialNumber[0], 0);

  // The codec is its own inverse on the builder's bytes.
  u8 encoded[241];
  ASSERT_TRUE(EmulatedMf::EncodeRecord(encoded, &record));
  const std::vector<u8> plain = b.PlainBytes(b.RecordOffset(2), 241);
  EXPECT_EQ(0, std::memcmp(encoded, plain.data(), 241));
  // The 20-bit field ends at 1,048,575, and this is one more. EncodeRecord has to refuse it,
  // because cutting it to the field would store 0.
  record.coo = 1u << 20;  // does not fit its field
  EXPECT_FALSE(EmulatedMf::EncodeRecord(encoded, &record));
}

TEST_F(EmulatedMfTest, ReadReducaoZReadsUserAndRestartRecordsToo) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  OpenImage(b);
  MfRecord record;
  ASSERT_EQ(mf.ReadReducaoZ(&record, 0), kMfRead);
  EXPECT_EQ(record.GetKind(), kMfKindUser);
  EXPECT_EQ(std::string(record.user.cnpj, 20), "12345678000195      ");
  EXPECT_EQ(std::string(record.user.codeWord, 10), "ABCDEFGHIJ");
  EXPECT_EQ(std::string(record.user.currencySymbol, 2), "R$");
  EXPECT_EQ(record.user.GetCro(), 1);
  EXPECT_EQ(record.user.userNumber, 1);
  EXPECT_EQ(record.coo, 0u);  // the Z part stays zero

  ASSERT_EQ(mf.ReadReducaoZ(&record, 1), kMfRead);
  EXPECT_EQ(record.GetKind(), kMfKindRestart);
  EXPECT_EQ(record.restart.GetCro(), 1);

  ASSERT_EQ(mf.ReadReducaoZ(&record, 3), kMfRead);
  EXPECT_EQ(record.GetCrz(), 2);
  // The total grows with the crz: for crz 2 the stored value is 246,913,578 and the decoded one
  // 24,691,357,800.
  EXPECT_TRUE(Value(record.gt) == u128{123456789ull * 2} * 100);
}

TEST_F(EmulatedMfTest, DecodeThenEncodeGivesTheBuilderBytesForEveryKind) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  const struct {
    const char* name;
    u32 offset;
  } slots[] = {{"identification", b.IdentificationOffset(0)},
               {"user", b.RecordOffset(0)},
               {"restart", b.RecordOffset(1)},
               {"reducao", b.RecordOffset(2)}};
  for (const auto& slot : slots) {
    SCOPED_TRACE(slot.name);
    const std::vector<u8> plain = b.PlainBytes(slot.offset, 241);
    MfRecord record;
    ASSERT_TRUE(EmulatedMf::DecodeRecord(&record, plain.data()));
    u8 encoded[241];
    ASSERT_TRUE(EmulatedMf::EncodeRecord(encoded, &record));
    EXPECT_EQ(0, std::memcmp(encoded, plain.data(), 241));
  }
  std::vector<u8> unknown = b.PlainBytes(b.RecordOffset(0), 241);
  // Byte 4 holds the kind, which selects the layout of the rest. A kind without a layout is
  // refused in both directions.
  unknown[4] = 0x77;
  MfRecord record;
  EXPECT_FALSE(EmulatedMf::DecodeRecord(&record, unknown.data()));
  EXPECT_FALSE(EmulatedMf::EncodeRecord(unknown.data(), &record));
}

TEST_F(EmulatedMfTest, ReadReducaoZEmptyDamagedAndOutOfRange) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  b.FlipStoredBits(b.RecordOffset(3) + 240, 0x80);  // last byte of crz 2
  b.PutPlain(b.RecordOffset(10), {0, 0, 0, 0, 0x77});  // an unknown kind
  OpenImage(b);
  MfRecord record;
  // The fill makes an untouched buffer recognisable after the empty read. The cast to void* avoids
  // the compiler's warning about memset on a class type.
  std::memset(static_cast<void*>(&record), 0xAB, sizeof record);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 100), kMfEmpty);
  EXPECT_EQ(record.head[0], 0xAB);  // untouched
  EXPECT_EQ(mf.ReadReducaoZ(&record, 3), kMfBad);
  EXPECT_EQ(record.crcValid, 0);
  EXPECT_EQ(record.GetCrz(), 2);  // the head is there for the counts
  EXPECT_EQ(mf.ReadReducaoZ(&record, 10), kMfBad);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 2047), kMfBad);
  // 0xFFFF is what -1 becomes in an unsigned 16-bit index; it must fall out of range like 2047,
  // the first index past the end.
  EXPECT_EQ(mf.ReadReducaoZ(&record, 0xFFFF), kMfBad);
  u8 head[9];
  // The probe reads the head alone, so slot 3 answers kMfRead although its last byte is damaged
  // and ReadReducaoZ calls it bad.
  EXPECT_EQ(mf.ProbeReducaoZ(head, 3), kMfRead);
  EXPECT_EQ(head[4], kMfKindReducaoZ);
  EXPECT_EQ(mf.ProbeReducaoZ(head, 100), kMfEmpty);
  EXPECT_EQ(mf.ProbeReducaoZ(head, 2047), kMfBad);
  EXPECT_EQ(mf.ProbeReducaoZ(head, -5), kMfBad);
}

TEST_F(EmulatedMfTest, LargerGeometryHasExtraSlotsAndMovedTailAreas) {
  FiscalMemoryImageBuilder b(MfGeometry::Large());
  b.PutTypicalMemory(0);
  // Fills the slots up to 2999, so the Z record in slot 3000 lies well past the 2047 slots of the
  // default geometry and is found through the extra ones.
  for (u32 slot = 2; slot < 3000; ++slot) b.PutRestart(slot, ' ', 2, 0, 1, slot);
  b.PutReducaoZ(3000, FiscalMemoryImageBuilder::TypicalReducaoZ(9), 9, 5);
  EXPECT_EQ(OpenImage(b), kMfStatusReady);
  EXPECT_EQ(mf.counters[kMfRecordSlotsUsed], 3001);
  EXPECT_EQ(mf.counters[kMfLastReducaoZRecord], 3000);
  EXPECT_EQ(mf.counters[kMfPrintSlotsUsed], 3);  // found at the moved offset
  EXPECT_EQ(mf.counters[kMfSbVersionSlotsUsed], 2);
  MfRecord record;
  EXPECT_EQ(mf.ReadReducaoZ(&record, 3000), kMfRead);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 3349), kMfEmpty);
  // The large geometry has 3350 slots, so 3349 is the last valid index.
  EXPECT_EQ(mf.ReadReducaoZ(&record, 3350), kMfBad);

  // The same image read with the default geometry sees no tail records.
  SetMfTailAreaOffset(0);
  SetMfExtraReducaoZSlots(0);
  u8 out[23];
  // The setters act on the next read without a new Open. The default offset now points at other
  // bytes of this image, so the test accepts any answer except kMfRead.
  EXPECT_NE(mf.ReadMfdPrintRecord(out, 0), kMfRead);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 3000), kMfBad);
}

// ---- Images shorter than the geometry ------------------------------------------

TEST_F(EmulatedMfTest, TruncatedImageReadsAsBadIndexNeverPastItsEnd) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(0);
  for (u32 slot = 2; slot < 60; ++slot) {
    b.PutReducaoZ(slot, FiscalMemoryImageBuilder::TypicalReducaoZ(static_cast<u16>(slot)),
                  static_cast<u16>(slot), slot);
  }
  // Cut on a page boundary with nothing after it, so that any read past the
  // end would fault instead of reading the page's zero fill.
  const u32 cut = 4096 * 3;  // 12,288: inside slot 42 of the record area
  ASSERT_GT(cut, b.RecordOffset(42));
  ASSERT_LT(cut, b.RecordOffset(43));
  // The full size is set so that the file, not the geometry, limits the image. OpenImage is not
  // used here because its 256 tape bytes would follow the cut.
  SetMfImageSize(524288);
  const std::string path = dir.File("cut.bin");
  ASSERT_TRUE(b.WriteDump(path, std::string(), cut));
  ASSERT_EQ(g_DumpFile.Open(path.c_str(), TRUE), TRUE);
  EXPECT_EQ(mf.Open(), kMfStatusReady);
  EXPECT_EQ(mf.image.Length(), cut);
  // Slots 0 to 41 are whole, which makes 42; slot 42 is cut in two and does not count.
  EXPECT_EQ(mf.counters[kMfRecordSlotsUsed], 42);  // the readable records end at the cut
  EXPECT_EQ(mf.counters[kMfLastReducaoZRecord], 41);
  EXPECT_EQ(mf.counters[kMfPrintSlotsUsed], 0);

  MfRecord record;
  EXPECT_EQ(mf.ReadReducaoZ(&record, 41), kMfRead);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 42), kMfBad);  // straddles the cut
  EXPECT_EQ(mf.ReadReducaoZ(&record, 2000), kMfBad);
  u8 out[1024];
  EXPECT_EQ(mf.ProbeReducaoZ(out, 42), kMfBad);
  EXPECT_EQ(mf.ReadMfdPrintRecord(out, 0), kMfBad);
  EXPECT_EQ(mf.ReadSbVersionRecord(out, 0), kMfBad);
  EXPECT_EQ(mf.ReadBlock(out, 0), kMfBad);
  // Two bytes lie before the cut and two after it. Those past the end come back as 0xFF, the
  // erased value, without touching the mapping.
  mf.ReadStoredBytes(cut - 2, out, 4);
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0xFF);
  u16 counts[18];
  mf.CountRecords(counts);
  EXPECT_EQ(counts[10], 1000);  // detail-tape prints: the missing slots count as damaged
  EXPECT_EQ(counts[9], 0);

  // Cut right after slot 41: that slot still reads, the next is past the end.
  mf.image.Detach();
  // The memory is detached first because it reads through this mapping; then the file is closed,
  // since the same path is written again below.
  g_DumpFile.Close();
  // The offset of slot 42 is also the end of slot 41, so this length tests the limit to the byte.
  const u32 exact = b.RecordOffset(42);
  ASSERT_TRUE(b.WriteDump(path, std::string(), exact));
  ASSERT_EQ(g_DumpFile.Open(path.c_str(), TRUE), TRUE);
  EXPECT_EQ(mf.Open(), kMfStatusReady);
  EXPECT_EQ(mf.image.Length(), exact);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 41), kMfRead);
  EXPECT_EQ(mf.ReadReducaoZ(&record, 42), kMfBad);
  EXPECT_EQ(mf.counters[kMfLastReducaoZRecord], 41);
}

TEST_F(EmulatedMfTest, GeometrySmallerThanTheFileBoundsTheImage) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory();
  // The file still holds a full image, but the smaller of the two sizes wins: the length is 0 and
  // even the first slot is out of range.
  SetMfImageSize(0);  // a scanner image: no fiscal-memory part
  const std::string path = dir.File("scanner.bin");
  ASSERT_TRUE(b.WriteDump(path));
  ASSERT_EQ(g_DumpFile.Open(path.c_str(), TRUE), TRUE);
  EXPECT_EQ(mf.Open(), kMfStatusNoIdentification);
  EXPECT_EQ(mf.image.Length(), 0u);
  u8 out[50];
  EXPECT_EQ(mf.ReadMfdSerialRecord(out, 0), kMfBad);
}

// ---- Record counts ---------------------------------------------------------------

TEST_F(EmulatedMfTest, CountRecordsJudgesDamagedZByTheNumberingAround) {
  struct Case {
    const char* name;
    std::vector<int> crzBySlot;  // from slot 2; negative = a damaged Z record with that crz
    u16 good, damaged, written;
  };
  // A damaged Z counts as lost when the numbering around it has a hole. In 10, -11, 11 the good 11
  // follows 10 directly, so nothing is lost; in 10, -11, 12 the 11 is missing and one counts as
  // damaged. At the end the damaged record's own number decides: 11 after 10 is accepted, 40 is
  // not. The 2 in each written count is the user and restart records.
  const Case cases[] = {
      {"between 10 and 11", {9, 10, -11, 11}, 2047, 0, 2 + 4},
      {"a lost reduction", {9, 10, -11, 12}, 2046, 1, 2 + 4},
      {"pending at the end, next number", {9, 10, -11}, 2047, 0, 2 + 3},
      {"pending at the end, far number", {9, 10, -40}, 2046, 1, 2 + 3},
      {"two damaged, same number again", {10, -11, -11, 10}, 2047, 0, 2 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalMemoryImageBuilder b;
    b.PutTypicalMemory(0);
    for (std::size_t i = 0; i < c.crzBySlot.size(); ++i) {
      const u32 slot = static_cast<u32>(2 + i);
      const u16 crz = static_cast<u16>(c.crzBySlot[i] < 0 ? -c.crzBySlot[i] : c.crzBySlot[i]);
      b.PutReducaoZ(slot, FiscalMemoryImageBuilder::TypicalReducaoZ(crz), crz, 100 + slot);
      // Byte 200 lies far behind the head, so the record fails its check while its crz stays
      // readable, which the count needs for its judgement.
      if (c.crzBySlot[i] < 0) b.FlipStoredBits(b.RecordOffset(slot) + 200);
    }
    EraseTailRecordsInsideTheRecordArea(b);
    OpenImage(b);
    u16 counts[18];
    mf.CountRecords(counts);
    EXPECT_EQ(counts[6], c.good);
    EXPECT_EQ(counts[7], c.damaged);
    EXPECT_EQ(counts[8], c.written);
  }
}

TEST_F(EmulatedMfTest, CountRecordsCountsEveryArea) {
  FiscalMemoryImageBuilder b;
  b.PutTypicalMemory(2);
  b.FlipStoredBits(b.IdentificationOffset(1) + 50);
  b.FlipStoredBits(b.RecordOffset(0) + 50);   // the user record: damaged at once
  b.FlipStoredBits(b.PrintOffset(2) + 12);
  // Slot 3 is written and then damaged while slots 1 and 2 stay empty. With the typical record in
  // slot 0 the area counts 9 good, 1 damaged and 2 written.
  b.PutMfdInit(3, 0x55, 1, 2);
  b.FlipStoredBits(b.MfdInitOffset(3) + 10);
  EraseTailRecordsInsideTheRecordArea(b);
  OpenImage(b);
  u16 counts[18];
  mf.CountRecords(counts);
  // A damaged record is still a written one, so the third number of each group includes it: the
  // record area holds a user, a restart and two Z records, 4 written, of which 1 is damaged,
  // leaving 2046 of 2047 good.
  const u16 expected[18] = {2, 1, 3,  26, 0, 2,   2046, 1, 4,
                            999, 1, 3, 44, 0, 2,  9, 1, 2};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(counts[i], expected[i]) << i;
}

}  // namespace
