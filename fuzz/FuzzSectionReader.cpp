// Fuzz target of the section reader: the input becomes the command stream of
// one section of a dump made by the library's own writers (sectors, section
// header and state snapshot), one record per length-prefixed piece, and the
// reader then decodes the stream. Every call must end with a result code,
// never a crash or an overrun; decoded records stay within their 1,024
// command bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "state/EcfState.h"
#include "format/MapFile.h"
#include "format/CommandRecord.h"
#include "samples/DumpImageWriter.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionReader.h"
#include "platform/ModuleState.h"

#include "FuzzSupport.h"

namespace {

const std::string& DumpPath() {
  static const std::string path = fuzzsupport::WorkFilePath("section", ".mfd");
  return path;
}

bool WriteDump(const std::uint8_t* data, std::size_t size) {
  DumpImageWriter writer;
  std::string error;
  if (!writer.Create(DumpPath(), {}, 64, MakeSectorRecord("FUZZ SERIAL"),
                     MakeSectorRecord("FUZZ EQUIPMENT"), &error))
    return false;
  std::unique_ptr<EcfState> state(new EcfState());
  CommandRecord opening;
  opening.length = 2;
  opening.command[0] = 0x1B;
  opening.command[1] = 0xC5;
  if (writer.StartSection(state.get(), &opening) != 0) {
    writer.Finish(state.get());
    return false;
  }
  for (std::size_t i = 0; i < size;) {
    std::size_t n = data[i++];
    if (n > size - i) n = size - i;
    if (n == 0) continue;
    u16 written = 0;
    if (writer.Memory().WriteRecord(data + i, static_cast<u16>(n), &written) != 0) break;
    i += n;
  }
  return writer.Finish(state.get());
}

void ReadDump() {
  g_DumpPath = DumpPath();
  g_DumpOpenReadOnly = 1;
  std::unique_ptr<MfdMemory> memory(new MfdMemory());
  if (memory->Open(2) == 0) return;
  std::unique_ptr<MfdSectionReader> reader(new MfdSectionReader());
  std::unique_ptr<EcfState> state(new EcfState());
  memory->SetSectionReader(reader.get());
  if (memory->SeekSection(kMfdFirstDataPage, nullptr, nullptr) == kMfdReadSectionStart &&
      memory->ReadSectionHeader(nullptr, nullptr, nullptr) == 0) {
    reader->Init(memory.get(), state.get());
    if (memory->RestoreSnapshot(state.get()) == 0) {
      for (int i = 0; i < 4096; ++i) {
        CommandRecord record;
        const u32 r = reader->ReadNextCommand(&record);
        if (record.length > sizeof record.command) __builtin_trap();
        if (r != kStreamCommand) break;
      }
    }
    reader->EndRead();
  }
  memory->Close();
}

}  // namespace

// Each input makes its own dump file, which is removed before the call
// returns (libFuzzer may end the process without running destructors).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ResetModuleState();
  if (WriteDump(data, size)) ReadDump();
  platform::ResetModuleState();
  ::unlink(DumpPath().c_str());
  return 0;
}
