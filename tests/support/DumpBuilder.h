// DumpBuilder: complete dump files for tests, from a list of commands.
//
// The fiscal-memory image comes from FiscalMemoryImageBuilder (all erased,
// or with the identification copies and records a test puts in); the
// detail-tape part is written by the library's own writers through
// DumpImageWriter: the two sectors, then sections with header, snapshot and
// command stream. Every section start is noted with the page it opened on,
// its header values and the index of the first command written into it, so
// that a test can check the searches and read each section back.
//
// Usage:
//   DumpBuilder b;                                  // 4,096 pages, erased image
//   b.SetInitialState(state);                       // the state of the first snapshot
//   ASSERT_TRUE(b.Build(path, commands));           // commands: SampleCommand list
//   b.Sections()[3].page ...
//
// Before a command goes in, the builder sets the state's COO to the
// command's counter (no replay runs here, so nothing else would move it);
// the section headers thus carry increasing counters. The model-feature
// lookups of the writer use g_CurrentDumpModel, which Build leaves as it
// finds it; g_ItemThirdAmount does not matter to the writer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "samples/DumpImageWriter.h"
#include "samples/SampleCommands.h"
#include "support/FiscalMemoryImageBuilder.h"

namespace testsupport {

struct BuiltSection {
  u32 page;          // page of the section start
  u32 coo;           // header values
  u32 time;
  u8 user;
  std::size_t firstCommand;  // index of the first command after the section start
  std::size_t startCommand;  // index of the command that opened it (for the first: 0)
};

class DumpBuilder {
 public:
  DumpBuilder();

  // Detail-tape pages of the file (at least 9).
  void SetPages(u32 pages) { pages_ = pages; }
  // The fiscal-memory image (default: an erased image of the default
  // geometry). The image's size becomes the module's image size.
  FiscalMemoryImageBuilder& Image() { return image_; }
  void SetImage(const FiscalMemoryImageBuilder& image) { image_ = image; }
  void SetSectorTexts(const std::string& serial, const std::string& equipment) {
    serial_ = serial;
    equipment_ = equipment;
  }
  // The state of the first snapshot; later snapshots hold it with the COO
  // and clock the commands gave it.
  void SetInitialState(const EcfState& state) { *initial_ = state; }
  EcfState& State() { return *state_; }

  // Writes the dump. False (with the reason in Error()) when the file or an
  // entry could not be written.
  bool Build(const std::string& path, const std::vector<SampleCommand>& commands);

  const std::vector<BuiltSection>& Sections() const { return sections_; }
  const std::string& Error() const { return error_; }
  // Number of the commands that AddCommand refused.
  u32 Refused() const { return refused_; }

 private:
  void NoteSection(std::size_t startCommand, std::size_t firstCommand);

  u32 pages_ = 4096;
  FiscalMemoryImageBuilder image_;
  std::string serial_ = "MFD00000000000000001";
  std::string equipment_ = "EQUIPAMENTO TESTE 01";
  std::unique_ptr<EcfState> initial_;
  std::unique_ptr<EcfState> state_;
  std::unique_ptr<DumpImageWriter> writer_;
  std::vector<BuiltSection> sections_;
  std::string error_;
  u32 refused_ = 0;
};

// A state for the first snapshot: Initialize, the model and serial number
// of the identification copies, the clock at `clock`.
EcfState MakeBuilderState(EcfTime clock, const std::string& model = "TV-1000 FI");

// The commands of `days` sample shop days of `receipts` receipts each,
// starting at `start`; the counters continue from 1.
std::vector<SampleCommand> MakeSampleDays(EcfTime start, u32 days, u32 receipts, u32 seed = 1);

}  // namespace testsupport
