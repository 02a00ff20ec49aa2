// The dump image writer: the fiscal-memory identification copies, the
// choice of entry per command, the holding of text lines and bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "samples/DumpImageWriter.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "samples/SampleCommands.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"

namespace {

// Builds dump images with DumpImageWriter and its helpers, then checks them byte by byte, by
// reading the commands back, or by looking at the directory. A writer is used in the order Create,
// AddCommand for each command, Finish, and the calls after a failed Create must fail too. Reading
// back goes through the global g_DumpPath and an MfdMemory, with a state separate from the one
// used for writing. The dump mapping and the fiscal-memory image size are shared by the whole
// process, so tests that change them put them back.
TEST(DumpImageWriter, IdentificationCopiesAreSealedAndComplemented) {
  DumpIdentity id;
  id.serialNumber = "TQ123";
  id.model = "RQ-9800 LN KZ";
  const std::vector<u8> image = MakeIdentificationImage(524288, id, EcfTime(1704164645u));
  ASSERT_EQ(image.size(), 524288u);
  for (u32 copy = 0; copy < 3; ++copy) {
    u8 plain[241];
    for (u32 i = 0; i < 241; ++i) plain[i] = static_cast<u8>(~image[copy * 241 + i]);
    EXPECT_EQ(testsupport::TestCrc16Kermit(plain + 2, 239), static_cast<u16>(plain[0] | (plain[1] << 8)));
    EXPECT_EQ(plain[4], 0x40);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain + 9), 20), "TQ123               ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain + 29), 14), "TAVIMARK      ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain + 44), 20), "RQ-9800 LN KZ       ");
  }
  // Everything after the copies stays erased.
  for (u32 i = 723; i < image.size(); i += 4096) EXPECT_EQ(image[i], 0xFF);
}

TEST(DumpImageWriter, RefusesTooFewPagesAndBadSectorRecords) {
  testsupport::TempDir dir;
  DumpImageWriter writer;
  std::string error;
  // Only the page count differs from a plausible call here: 8 pages are refused, while the next
  // call passes 16 and an empty first sector record.
  EXPECT_FALSE(writer.Create(dir.File("a.mfd"), MakeErasedMfImage(4096), 8, MakeSectorRecord("S"),
                             MakeSectorRecord("E"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(writer.Create(dir.File("b.mfd"), MakeErasedMfImage(4096), 16, std::vector<u8>(),
                             MakeSectorRecord("E"), &error));
  EcfState state;
  // Neither Create succeeded, so the writer has no dump to add to; both calls must report failure.
  EXPECT_FALSE(writer.AddCommand(MakeSampleCommand(0x01, {}, EcfTime(0u)), &state));
  EXPECT_FALSE(writer.Finish(&state));
  // Puts the process-wide image size back to 524288 after the 4096-byte images, for the tests that
  // run later in the same process.
  SetMfImageSize(524288);
}

// Text lines: merged until 0x15, dropped by a command that begins a document.
TEST(DumpImageWriter, TextLinesAreHeldMergedAndDropped) {
  testsupport::TempDir dir;
  const std::string path = dir.File("t.mfd");
  std::unique_ptr<EcfState> state(new EcfState());
  state->Initialize();
  {
    DumpImageWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(path, MakeErasedMfImage(4096), 32, MakeSectorRecord("S"),
                              MakeSectorRecord("E"), &error));
    const EcfTime t(1704164645u);
    ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x14, "REL", t), state.get()));
    ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x43, "AB", t), state.get()));
    ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x43, "CD", t), state.get()));
    // Ends the document, which releases the held "AB" and "CD" as a single text command ahead of
    // it.
    ASSERT_TRUE(writer.AddCommand(MakeSampleCommand(0x15, {}, t + 1, t + 1), state.get()));
    // Held with no 0x15 after it. AddCommand still returns true; the text is lost only when the
    // next 0x14 begins a document.
    ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x43, "LOST", t + 2), state.get()));
    ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x14, "NEXT", t + 3), state.get()));
    ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x22, "Dinheiro", t + 4), state.get()));
    ASSERT_TRUE(writer.Finish(state.get()));
  }
  // The block above has ended, so the writer is gone before the finished dump is opened by its
  // path.
  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  MfdMemory memory;
  ASSERT_GE(memory.Open(2), kMfdStatusReady);
  std::unique_ptr<MfdSectionReader> reader(new MfdSectionReader());
  // A fresh state is filled from the section's snapshot, so reading does not lean on what the
  // writer left in the first one.
  std::unique_ptr<EcfState> back(new EcfState());
  memory.SetSectionReader(reader.get());
  ASSERT_TRUE(FindMfdSectionByNumber(memory, 0, 0));
  reader->Init(&memory, back.get());
  ASSERT_EQ(memory.RestoreSnapshot(back.get()), 0u);
  std::vector<std::string> got;
  CommandRecord r;
  u32 result = 0;
  // Any result other than a command ends the loop, an error included; a read that stops early
  // shows up as a shorter list in the comparison.
  while ((result = reader->ReadNextCommand(&r)) == kStreamCommand) {
    got.push_back(std::string(1, static_cast<char>(r.command[1])) +
                  std::string(reinterpret_cast<char*>(r.command + 2), r.length - 2u));
  }
  reader->EndRead();
  // Seven commands went in and five come out: "AB" and "CD" share one record, whose leading C is
  // the code 0x43, and "LOST" has none. A text starting with a hex digit, such as A to F, could
  // not directly follow \x14 in a literal, because the escape would absorb it.
  const std::vector<std::string> want = {"\x14REL", "CABCD", "\x15", "\x14NEXT", "\"Dinheiro"};
  EXPECT_EQ(got, want);
  memory.Close();
  g_DumpPath.clear();
  SetMfImageSize(524288);
}

// The dump takes its name only when it is complete: an older file of that
// name stays until then, and a writer that fails or is dropped leaves
// neither a partial dump nor its temporary.
TEST(DumpImageWriter, TheDumpAppearsOnlyWhenFinished) {
  testsupport::TempDir dir;
  const std::string path = dir.File("d.mfd");
  const std::string other = dir.File("other.mfd");
  std::unique_ptr<EcfState> state(new EcfState());
  state->Initialize();
  const EcfTime t(1704164645u);
  struct Case {
    const char* name;
    bool holdTheMapping;  // another dump is mapped: the writer cannot open its own
    bool finish;
  };
  const Case cases[] = {
      {"finished", false, true},
      {"dropped before Finish", false, false},
      {"the mapping cannot be had", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew in each round, because the finished case replaces the older file with a real
    // dump.
    testsupport::WriteFileBytes(path, "older file");
    testsupport::WriteFileBytes(other, std::string(4096, '\xFF'));
    if (c.holdTheMapping) {
      // g_DumpFile is one global mapping; holding it on another file is what makes Create fail in
      // this case.
      ASSERT_TRUE(g_DumpFile.Open(other.c_str(), TRUE));
    }
    {
      DumpImageWriter writer;
      std::string error;
      const bool created = writer.Create(path, MakeErasedMfImage(4096), 32, MakeSectorRecord("S"),
                                         MakeSectorRecord("E"), &error);
      EXPECT_EQ(created, !c.holdTheMapping) << error;
      if (created) {
        ASSERT_TRUE(writer.AddCommand(MakeTextCommand(0x14, "REL", t), state.get()));
        // The command has been accepted, but until Finish the final name must still show the old
        // content.
        EXPECT_EQ(testsupport::ReadFileBytes(path), "older file");
        if (c.finish) {
          EXPECT_TRUE(writer.Finish(state.get()));
        }
      }
    }
    // Closed only after the writer's block, so the mapping is held for the writer's whole life,
    // and released before the next round needs it.
    if (c.holdTheMapping) g_DumpFile.Close();
    const std::string now = testsupport::ReadFileBytes(path);
    if (c.finish) {
      // The fiscal-memory image comes to 4096 bytes and the 32 pages to 256 bytes each: 4096 +
      // 8192 = 12288.
      EXPECT_EQ(now.size(), 4096u + 32u * 256u);
    } else {
      EXPECT_EQ(now, "older file");
    }
    // Checked after the writer's destructor has run; a temporary left behind would appear as a
    // third name.
    EXPECT_EQ(testsupport::ListDirectory(dir.Path()), (std::vector<std::string>{"d.mfd", "other.mfd"}));
  }
}

}  // namespace
