// The repair lists of the dump check: one record per section start page of
// the tape and one per Z reduction of the fiscal memory, the first pair that
// matches, and the Z record that the repaired copy expects next. The layouts
// are described in DumpRepair.h.
#include <algorithm>
#include <unordered_map>

#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"
#include "platform/ModuleState.h"
#include "signing/DumpRepair.h"

namespace {

std::vector<RepairRecord> g_RepairSections;  // one per section start page, file order
std::vector<RepairRecord> g_RepairZRecords;  // one per Z reduction of the fiscal memory
std::size_t g_RepairPairingZ = kNoRepairIndex;        // first matching pair: Z index
std::size_t g_RepairPairingSection = kNoRepairIndex;  // first matching pair: section index
std::size_t g_RepairCurrentZ = kNoRepairIndex;        // Z record the repaired copy expects next

void ResetRepairState() {
  g_RepairSections.clear();
  g_RepairSections.shrink_to_fit();
  g_RepairZRecords.clear();
  g_RepairZRecords.shrink_to_fit();
  g_RepairPairingZ = kNoRepairIndex;
  g_RepairPairingSection = kNoRepairIndex;
  g_RepairCurrentZ = kNoRepairIndex;
}

[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetRepairState);

// The fields that RepairRecord::Matches compares, as one key.
u64 MatchKey(const RepairRecord& r) { return (static_cast<u64>(r.coo) << 32) | r.time.value; }

}  // namespace

void FreeRepairRecords() { ResetRepairState(); }

const std::vector<RepairRecord>& RepairSectionList() { return g_RepairSections; }
const std::vector<RepairRecord>& RepairZList() { return g_RepairZRecords; }

bool RepairPairingStart(std::size_t* zIndex, std::size_t* sectionIndex) {
  if (zIndex != nullptr) *zIndex = g_RepairPairingZ;
  if (sectionIndex != nullptr) *sectionIndex = g_RepairPairingSection;
  return g_RepairPairingZ != kNoRepairIndex;
}

std::size_t RepairCurrentZIndex() { return g_RepairCurrentZ; }
void SetRepairCurrentZIndex(std::size_t index) { g_RepairCurrentZ = index; }

const RepairRecord* RepairCurrentZRecord() {
  return g_RepairCurrentZ < g_RepairZRecords.size() ? &g_RepairZRecords[g_RepairCurrentZ] : nullptr;
}

bool BuildRepairRecordLists(const char* source) {
  DumpSource in;
  return in.Open(source) && BuildRepairRecordLists(in);
}

bool BuildRepairRecordLists(DumpSource& in) {
  PageScan scan;
  return ScanPages(in, &scan) && BuildRepairRecordLists(in, scan.sections);
}

bool BuildRepairRecordLists(DumpSource& in, const std::vector<RepairRecord>& sections) {
  if (!in.Rewind()) return false;

  // The fiscal-memory part, for the record readers. A dump cut inside it
  // gives a shorter image; the readers refuse slots beyond its end.
  const u64 imageBytes = std::min(in.DataOffset(), in.Size());
  std::vector<u8> image(static_cast<std::size_t>(imageBytes));
  if (!in.File().ReadExact(image.data(), image.size())) return false;

  // The image is read from the bytes of the source itself rather than
  // through the module-wide mapped dump, which a caller may hold open.
  EmulatedMf mf;
  mf.image.AttachBytes(image.data(), static_cast<u32>(image.size()));
  std::vector<RepairRecord> zRecords;
  // Slots 0 .. 2,046 + the extra slots of the dump geometry.
  const u16 slots = EmulatedMf::RecordAreaSlots();
  MfRecord record;
  for (u16 slot = 0; slot < slots; ++slot) {
    if (mf.ReadReducaoZ(&record, slot) != kMfRead) continue;
    if (record.GetKind() != kMfKindReducaoZ) continue;
    RepairRecord z;
    z.coo = record.coo;
    z.time = record.GetTime();
    z.kind = 1;
    z.paired = 1;
    if (!zRecords.empty() && zRecords.back().coo == z.coo) zRecords.pop_back();
    zRecords.push_back(z);
  }
  mf.image.Detach();

  g_RepairSections.insert(g_RepairSections.end(), sections.begin(), sections.end());
  g_RepairZRecords.insert(g_RepairZRecords.end(), zRecords.begin(), zRecords.end());

  // Pairing start: the first section that matches any Z record, with the
  // first Z record that it matches (a search with the sections outer and
  // the Z records inner, through an index of the Z records).
  g_RepairPairingZ = kNoRepairIndex;
  g_RepairPairingSection = kNoRepairIndex;
  std::unordered_map<u64, std::size_t> firstZ;
  for (std::size_t z = g_RepairZRecords.size(); z-- > 0;) firstZ[MatchKey(g_RepairZRecords[z])] = z;
  for (std::size_t s = 0; s < g_RepairSections.size(); ++s) {
    const auto found = firstZ.find(MatchKey(g_RepairSections[s]));
    if (found != firstZ.end()) {
      g_RepairPairingZ = found->second;
      g_RepairPairingSection = s;
      break;
    }
  }
  if (g_RepairPairingZ == kNoRepairIndex) return true;

  // Pairing walk: a Z record without its section is passed over (flag 0).
  std::size_t s = g_RepairPairingSection;
  std::size_t z = g_RepairPairingZ;
  while (s < g_RepairSections.size() && z < g_RepairZRecords.size()) {
    if (g_RepairZRecords[z].Matches(g_RepairSections[s])) {
      g_RepairZRecords[z].paired = 1;
      ++s;
    } else {
      g_RepairZRecords[z].paired = 0;
    }
    ++z;
  }
  return true;
}
