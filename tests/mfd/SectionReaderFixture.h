// A detail-tape dump whose command stream is assembled field by field, an
// open memory standing at the stream's first record and a section reader
// over it, for the section-reader and dictionary-entry tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionReader.h"
#include "platform/ModuleState.h"
#include "support/CommandStreamAssembler.h"
#include "support/DumpFileBuilder.h"
#include "fixtures/TempDir.h"

namespace readertest {

using testsupport::CommandStreamAssembler;
using testsupport::DumpFileBuilder;
using testsupport::PackPosition;

constexpr u32 kSectionPage = 6;

inline void SetModelField(char* field, const char* name) {
  std::memset(field, ' ', 20);
  std::memcpy(field, name, std::strlen(name));
}

// The dump's own model, read by the features asked with a model of blanks.
inline void SetDumpModel(const char* name) {
  std::memset(g_CurrentDumpModel, 0, sizeof g_CurrentDumpModel);
  SetModelField(g_CurrentDumpModel, name);
}

inline u32 AmountAt(const CommandRecord& record, u16 offset) {
  Int96 v;
  std::memcpy(&v, record.command + offset, sizeof v);
  EXPECT_EQ(v.w[1], 0u);
  EXPECT_EQ(v.w[2], 0u);
  return v.w[0];
}

inline std::string TextAt(const CommandRecord& record, u16 offset) {
  return std::string(reinterpret_cast<const char*>(record.command + offset));
}

class SectionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    SetMfImageSize(0);
    state_ = std::make_unique<EcfState>();
    SetModelField(state_->identification.model, "RQ-31 KZ");
    std::memcpy(state_->firmwareVersion, "010002", 6);
    state_->clock = EcfTime(1000000000u);
    SetDumpModel("RQ-31 KZ");
    reader_ = std::make_unique<MfdSectionReader>();
  }
  void TearDown() override {
    reader_->EndRead();
    memory_.Close();
    platform::ResetModuleState();
  }

  // A dump of `pages` pages with the stream's records from unit 0 of a
  // section page at kSectionPage.
  void Build(const CommandStreamAssembler& stream, u32 pages = 24) {
    dump_ = std::make_unique<DumpFileBuilder>(pages, 0);
    stream.LayOut(*dump_, PackPosition{kSectionPage, 0, 3});
  }

  // Opens the memory over the dump with the reader at the first record of
  // the section at page `page`, skipping `units` units.
  // A damaged dump may hide the section page: then the reader stands where
  // the search left it (requireSection false).
  void OpenAt(u32 page = kSectionPage, i32 units = 0, bool requireSection = true) {
    const std::string path = dump_->Save(dir_.File("dump.mfd"));
    g_DumpPath = path;
    g_DumpOpenReadOnly = 1;
    memory_.Open(2);
    ASSERT_TRUE(memory_.IsOpen());
    const u32 found = memory_.SeekSection(page, nullptr, nullptr);
    if (requireSection) {
      ASSERT_EQ(found, kMfdReadSectionStart);
    }
    if (units != 0) {
      ASSERT_TRUE(memory_.SkipUnits(units));
    }
    reader_->Init(&memory_, state_.get());
    memory_.SetSectionReader(reader_.get());
  }

  void Load(const CommandStreamAssembler& stream, u32 pages = 24) {
    Build(stream, pages);
    OpenAt();
  }

  u32 Next() { return memory_.ReadNextCommand(&record_); }
  // After a failed direct entry the memory stands inside its record: the
  // caller moves it on to the next record.
  u32 NextAfterFailure() {
    memory_.AdvanceReader();
    return Next();
  }

  testsupport::TempDir dir_;
  std::unique_ptr<DumpFileBuilder> dump_;
  MfdMemory memory_;
  std::unique_ptr<EcfState> state_;
  std::unique_ptr<MfdSectionReader> reader_;
  CommandRecord record_;
};

}  // namespace readertest
