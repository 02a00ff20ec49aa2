// MakeSampleDump: writes a complete sample dump file.
//
//   MakeSampleDump OUTPUT [DAYS [RECEIPTS]] [--erased-mf] [--large-mf]
//
// The dump holds a fiscal-memory image (with the three identification copies
// of a sample printer, or all erased with --erased-mf; 1 MB with
// --large-mf), the serial-number and equipment sectors, and DAYS sample shop
// days (default 5) of RECEIPTS receipts each (default 30): one section per
// day, opened by the Z reduction of the day before, each with its header,
// state snapshot and command stream, all pages sealed. The file is made with
// the library's own writers, so the report exports read it as a download.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/ModuleGlobals.h"
#include "samples/DumpImageWriter.h"
#include "samples/SampleCommands.h"

namespace {

constexpr u32 kStartTime = 1704164645;  // 2024-01-02 03:04:05
const char kModel[] = "TV-1000 FI";

int Usage() {
  std::fprintf(stderr, "usage: MakeSampleDump OUTPUT [DAYS [RECEIPTS]] [--erased-mf] [--large-mf]\n");
  return 2;
}

bool ParseCount(const char* text, u32 low, u32 high, u32* out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  *out = static_cast<u32>(v);
  return true;
}

// One attempt with a given number of pages: false when the dump could not
// be written or did not hold every command.
bool Build(const std::string& path, const std::vector<u8>& image, u32 pages,
           const std::vector<SampleCommand>& commands, std::string* error, u32* sections) {
  std::unique_ptr<EcfState> state(new EcfState());
  state->Initialize();
  std::memset(state->identification.model, ' ', sizeof state->identification.model);
  std::memcpy(state->identification.model, kModel, sizeof kModel - 1);
  std::memcpy(state->identification.serialNumber, "TV000000000000000001", 20);
  state->identification.mfCounterHead[10] = 1;
  state->clock = EcfTime(kStartTime);
  state->checksum = state->ComputeChecksum();

  DumpImageWriter writer;
  if (!writer.Create(path, image, pages, MakeSectorRecord("MFD00000000000000001"),
                     MakeSectorRecord("EQUIPAMENTO AMOSTRA"), error)) {
    return false;
  }
  bool ok = true;
  for (const SampleCommand& c : commands) {
    state->coo = c.coo;
    if (!writer.AddCommand(c.record, state.get())) ok = false;
  }
  const u32 used = writer.WriterPage();
  if (!writer.Finish(state.get())) ok = false;
  // A writer that reached the last pages has lost commands to a full memory.
  if (!ok || used + 4 >= pages) {
    *error = "the memory was too small";
    return false;
  }
  *sections = writer.SectionCount();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool erased = false;
  bool large = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--erased-mf") {
      erased = true;
    } else if (a == "--large-mf") {
      large = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 3) return Usage();
  u32 days = 5;
  u32 receipts = 30;
  if (positional.size() > 1 && !ParseCount(positional[1].c_str(), 1, 3650, &days)) return Usage();
  if (positional.size() > 2 && !ParseCount(positional[2].c_str(), 1, 5000, &receipts)) return Usage();

  std::vector<SampleCommand> commands;
  u32 coo = 0;
  for (u32 d = 0; d < days; ++d) {
    std::vector<SampleCommand> day = MakeSampleDay(EcfTime(kStartTime + d * kSecondsPerDay), receipts, &coo, d + 1);
    commands.insert(commands.end(), day.begin(), day.end());
  }

  const u32 imageSize = large ? 1048576u : 524288u;
  DumpIdentity identity;
  identity.model = kModel;
  const std::vector<u8> image =
      erased ? MakeErasedMfImage(imageSize) : MakeIdentificationImage(imageSize, identity, EcfTime(kStartTime));
  std::memset(g_CurrentDumpModel, ' ', 20);
  g_CurrentDumpModel[20] = 0;

  std::string error;
  u32 sections = 0;
  // Grows the memory until every command fits.
  for (u32 pages = 64 + days * (receipts / 2 + 8); pages <= (1u << 22); pages *= 2) {
    error.clear();
    if (Build(positional[0], image, pages, commands, &error, &sections)) {
      std::printf("%s: %zu commands, %u sections, %u pages\n", positional[0].c_str(), commands.size(),
                  sections, pages);
      return 0;
    }
    if (error != "the memory was too small") break;
  }
  std::fprintf(stderr, "MakeSampleDump: %s\n", error.c_str());
  return 1;
}
