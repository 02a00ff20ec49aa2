// A printer state written as a section snapshot and read back through the
// section reader is the same state, byte for byte: every field of the
// 19,416 bytes, the checksum included.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "state/EcfState.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "platform/ModuleState.h"
#include "samples/DumpImageWriter.h"
#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"

namespace {

constexpr u32 kStart = 1704164645;  // 2024-01-02 03:04:05

class SnapshotRoundTrip : public ::testing::TestWithParam<u32> {
 protected:
  void TearDown() override {
    memory_.Close();
    platform::ResetModuleState();
  }

  testsupport::TempDir dir_;
  MfdMemory memory_;
};

}  // namespace

TEST_P(SnapshotRoundTrip, TheFirstSnapshotIsTheInitialStateByteForByte) {
  // A state whose every byte after the checksum is random (so that nothing
  // compresses away by chance), with a valid checksum.
  std::unique_ptr<EcfState> initial(new EcfState(testsupport::MakeBuilderState(EcfTime(kStart))));
  std::mt19937 rng(GetParam());
  u8* bytes = reinterpret_cast<u8*>(initial.get());
  const std::size_t fillFrom = GetParam() % 2 == 0 ? 4 : sizeof(EcfState) / 2;
  for (std::size_t i = fillFrom; i < sizeof(EcfState); ++i)
    if (rng() % 3 == 0) bytes[i] = static_cast<u8>(rng());
  initial->checksum = initial->ComputeChecksum();

  // One section opened on that state by the library's own writer.
  const std::string path = dir_.File("snapshot.mfd");
  {
    DumpImageWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(path, MakeErasedMfImage(GetMfImageSize()), 1024,
                              MakeSectorRecord("MFD00000000000000001"),
                              MakeSectorRecord("EQUIPAMENTO TESTE 01"), &error))
        << error;
    std::unique_ptr<EcfState> written(new EcfState(*initial));
    CommandRecord opening;
    opening.length = 2;
    opening.command[0] = 0x1B;
    opening.command[1] = 0xC5;
    opening.time = initial->GetClock();
    ASSERT_EQ(writer.StartSection(written.get(), &opening), 0u);
    ASSERT_TRUE(writer.Finish(written.get()));
    // Writing a snapshot leaves the state alone.
    ASSERT_EQ(std::memcmp(written.get(), initial.get(), sizeof(EcfState)), 0);
  }

  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  ASSERT_EQ(memory_.Open(2), kMfdStatusReady);
  MfdSectionReader reader;
  memory_.SetSectionReader(&reader);
  ASSERT_EQ(memory_.SeekSection(kMfdFirstDataPage, nullptr, nullptr), kMfdReadSectionStart);
  u32 coo = 0;
  EcfTime time{0u};
  u8 user = 0;
  ASSERT_EQ(ReadMfdSectionHeader(memory_, &coo, &time, &user), 0u);
  std::unique_ptr<EcfState> restored(new EcfState());
  reader.Init(&memory_, restored.get());
  ASSERT_EQ(memory_.RestoreSnapshot(restored.get()), 0u);
  reader.EndRead();

  // The header names the state it carries.
  EXPECT_EQ(coo, initial->GetCoo());
  EXPECT_EQ(time, initial->GetClock());
  EXPECT_TRUE(restored->IsChecksumValid());
  const u8* want = reinterpret_cast<const u8*>(initial.get());
  const u8* got = reinterpret_cast<const u8*>(restored.get());
  std::size_t firstDifference = sizeof(EcfState);
  for (std::size_t i = 0; i < sizeof(EcfState); ++i) {
    if (want[i] != got[i]) {
      firstDifference = i;
      break;
    }
  }
  EXPECT_EQ(firstDifference, sizeof(EcfState)) << "first differing byte";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SnapshotRoundTrip, ::testing::Values(1u, 2u, 3u, 4u));
