/*
 * Feeds a command list to a DumpImageWriter and notes the section starts that happen along the
 * way. Build restores the working state from the initial one, opens the first section itself, then
 * compares the section count around each AddCommand to see whether another began. MakeBuilderState
 * and MakeSampleDays supply the state and commands for it.
 */
#include "support/DumpBuilder.h"

#include <cstring>

#include "mfd/MfdMemory.h"

namespace testsupport {

DumpBuilder::DumpBuilder() : initial_(new EcfState()), state_(new EcfState()) {}

// Reads the shared state, so it has to run right after the section opens, before the next command
// replaces the COO.
void DumpBuilder::NoteSection(std::size_t startCommand, std::size_t firstCommand) {
  BuiltSection s{};
  s.page = writer_->LastSectionPage();
  s.coo = state_->GetCoo();
  s.time = state_->GetClock().value;
  s.user = static_cast<u8>(state_->GetUserNumber() & 0xFF);
  s.firstCommand = firstCommand;
  s.startCommand = startCommand;
  sections_.push_back(s);
}

bool DumpBuilder::Build(const std::string& path, const std::vector<SampleCommand>& commands) {
  sections_.clear();
  error_.clear();
  refused_ = 0;
  *state_ = *initial_;
  writer_.reset(new DumpImageWriter());
  const std::vector<u8>& stored = image_.Stored();
  if (!writer_->Create(path, stored, pages_, MakeSectorRecord(serial_), MakeSectorRecord(equipment_),
                       &error_)) {
    return false;
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const u32 before = writer_->SectionCount();
    state_->coo = commands[i].coo;
    if (before == 0) {
      CommandRecord first = commands[i].record;
      if (writer_->StartSection(state_.get(), &first) != 0) {
        error_ = "the first section could not be opened";
        writer_->Finish(state_.get());
        return false;
      }
      NoteSection(0, 0);
    }
    // Counted again after the first section is opened, so that this section is not noted twice.
    const u32 opened = writer_->SectionCount();
    if (!writer_->AddCommand(commands[i].record, state_.get())) ++refused_;
    // If command 7 causes a new section, startCommand is 7 and firstCommand is 8, which may lie
    // past the end of the list.
    if (writer_->SectionCount() != opened) NoteSection(i, i + 1);
  }
  if (!writer_->Finish(state_.get())) {
    error_ = "the last entries could not be written";
    return false;
  }
  return true;
}

EcfState MakeBuilderState(EcfTime clock, const std::string& model) {
  EcfState state;
  state.Initialize();
  std::memset(state.identification.model, ' ', sizeof state.identification.model);
  std::memcpy(state.identification.model, model.data(),
              model.size() < sizeof state.identification.model ? model.size()
                                                               : sizeof state.identification.model);
  state.identification.mfCounterHead[10] = 1;  // user number
  state.clock = clock;
  state.checksum = state.ComputeChecksum();
  return state;
}

std::vector<SampleCommand> MakeSampleDays(EcfTime start, u32 days, u32 receipts, u32 seed) {
  std::vector<SampleCommand> all;
  // One counter runs through all the days, while each day gets its own seed: seed 1 gives 1, 2, 3.
  u32 coo = 0;
  EcfTime day = start;
  for (u32 d = 0; d < days; ++d) {
    std::vector<SampleCommand> one = MakeSampleDay(day, receipts, &coo, seed + d);
    all.insert(all.end(), one.begin(), one.end());
    day = day + kSecondsPerDay;
  }
  return all;
}

}  // namespace testsupport
