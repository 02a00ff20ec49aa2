/*
 * Maps real files from a temporary directory through CMapFile and checks the view, the size and
 * the messages shown when opening fails. The second argument of Open asks for a read-only mapping,
 * and one object holds one mapping at a time until Close. Failures are seen twice, as a FALSE
 * result and as a message in the RecordingMessageSink, which gathers messages while it is alive
 * and must be cleared before a new count.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "format/MapFile.h"
#include "support/RecordingMessageSink.h"
#include "fixtures/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::RecordingMessageSink;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(MapFileTest, OpenReadAndClose) {
  TempDir dir;
  std::string path = dir.File("dump.mfd");
  WriteFileBytes(path, std::string("\x01\x02\x03\x04\x05", 5));
  RecordingMessageSink sink;
  CMapFile f;
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.GetSize(), 0u);
  EXPECT_EQ(f.GetView(), nullptr);
  ASSERT_TRUE(f.Open(path.c_str(), TRUE));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(f.GetSize(), 5u);
  EXPECT_EQ(static_cast<const u8*>(f.GetView())[4], 5);
  EXPECT_FALSE(f.IsWritable());
  // A second open is refused silently and leaves the mapping alone.
  EXPECT_FALSE(f.Open(path.c_str(), TRUE));
  EXPECT_TRUE(sink.Shown().empty());
  EXPECT_EQ(static_cast<const u8*>(f.GetView())[0], 1);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.GetSize(), 0u);
  f.Close();  // closing a closed object does nothing
}

TEST(MapFileTest, ReadWriteMappingChangesTheFile) {
  TempDir dir;
  std::string path = dir.File("dump.mfd");
  WriteFileBytes(path, "abcd");
  CMapFile f;
  ASSERT_TRUE(f.Open(path.c_str(), FALSE));
  EXPECT_TRUE(f.IsWritable());
  // The write goes through the view alone. The file is read back only after Close has released the
  // mapping.
  static_cast<char*>(f.GetView())[1] = 'X';
  f.Close();
  EXPECT_EQ(ReadFileBytes(path), "aXcd");
}

TEST(MapFileTest, FailuresShowTheirCaptionAndLeaveTheObjectClosed) {
  TempDir dir;
  RecordingMessageSink sink;
  CMapFile f;

  std::string empty = dir.File("empty.mfd");
  WriteFileBytes(empty, "");
  EXPECT_FALSE(f.Open(empty.c_str(), TRUE));
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].text, "Arquivo com tamanho nulo");
  EXPECT_EQ(sink.Shown()[0].caption, "Erro");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.GetSize(), 0u);

  // Empty by its whole size: a file of exactly 4 GiB (sparse) is not
  // called empty.
  const std::string large = dir.File("4gib.mfd");
  WriteFileBytes(large, "");
  // The low 32 bits of this size are all zero, so an emptiness test on those bits alone would take
  // the file for an empty one.
  ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(1) << 32), 0);
  sink.Clear();
  // Mapping 4 GiB may fail for want of address space, so success is not demanded. Either way, the
  // message for an empty file must not appear.
  if (f.Open(large.c_str(), TRUE)) {
    EXPECT_EQ(f.GetSize64(), u64{1} << 32);
    f.Close();
  }
  for (const auto& shown : sink.Shown()) EXPECT_NE(shown.text, "Arquivo com tamanho nulo");
  std::remove(large.c_str());

  sink.Clear();
  EXPECT_FALSE(f.Open(dir.File("missing.mfd").c_str(), TRUE));
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].caption, "Erro ao abrir arquivo");
  // Only the caption is fixed here; the text must merely say something.
  EXPECT_FALSE(sink.Shown()[0].text.empty());

  // A file held by another open object is refused (no sharing).
  std::string held = dir.File("held.mfd");
  WriteFileBytes(held, "data");
  CMapFile holder;
  ASSERT_TRUE(holder.Open(held.c_str(), TRUE));
  sink.Clear();
  EXPECT_FALSE(f.Open(held.c_str(), TRUE));
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].caption, "Erro ao abrir arquivo");
  // The holder has to let go first, or the opens below would be refused for sharing and not for
  // the file's mode.
  holder.Close();

  // A read-only file opens read-only but not read-write.
  ASSERT_EQ(::chmod(held.c_str(), 0444), 0);
  EXPECT_TRUE(f.Open(held.c_str(), TRUE));
  f.Close();
  sink.Clear();
  EXPECT_FALSE(f.Open(held.c_str(), FALSE));
  EXPECT_EQ(sink.Shown().size(), 1u);
  EXPECT_FALSE(f.IsOpen());
}
