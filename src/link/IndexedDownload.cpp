// Detail-tape downloads by COO and by date that foresee their size from the
// download registry (link/DownloadRegistry.h).
//
// A transfer whose last block is full cannot end (link/BlockReceive.cpp).
// For the printers of the table below, the registry tells where each section
// begins, so the size of a requested part can be foreseen: while the part
// from the start section to the end section is a multiple of 4,096 bytes,
// the start moves one COO (one day) earlier. A part that reaches past every
// section ends at the write address by whole pages plus six header pages;
// a part that stays a multiple of 4,096 is downloaded whole.
//
// Keys of the COO search: user x 2^24 + COO, in 64 bits, so that users
// above 255 do not wrap onto others. The registry keeps the low byte of a
// section's user only, so a user above 255 is never in it: such requests go
// to the printer unchanged. Date searches use the seconds count of the
// section (EcfTime).
//
// The registry is rebuilt or brought up to date from the new download file
// only after a download that ended normally (a failed one leaves no new
// file to read), and only for expanded downloads: the file of a raw
// download holds packed data, whose bytes are no detail-tape pages.
#include <cstring>
#include <vector>

#include "link/DownloadRegistry.h"
#include "link/DwProtocol.h"
#include "reports/LogFiles.h"

namespace {

struct IndexedModel {
  const char* model;  // 20 characters, blank-padded
  const char* firmware[8];
};

constexpr IndexedModel kIndexedModels[] = {
    {"RQ-8300 LN KZ       ", {"010000", "010001", "010002", "010101", "010202", "010302", "010303", nullptr}},
    {"RQ-7300 LN KZ       ", {"010000", "010001", "010002", "010101", "010202", "010302", "010303", nullptr}},
    {"7193-QW2            ", {"010000", "010102", "010302", nullptr}},
    {"RQ-7400 LN KZ       ", {"010102", "010302", nullptr}},
};

constexpr i64 kBlock = 4096;
constexpr u32 kHeaderPagesSpan = 1536;

bool ParseDdmmyy(const char* text, i64* out) {
  int v[3] = {};
  if (!ReadDdmmyyDigits(text, v)) return false;
  PackedDateTime p{};
  p.Set(0, 0, 0, static_cast<u8>(v[0]), 0, static_cast<u8>(v[1]), static_cast<u16>(2000 + v[2]));
  *out = EcfTime(p).value;
  return true;
}

}  // namespace

bool ReadDdmmyyDigits(const char* text, int out[3]) {
  if (text == nullptr || strnlen(text, 6) < 6) return false;
  for (int i = 0; i < 3; ++i) {
    const char a = text[2 * i], b = text[2 * i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out[i] = (a - '0') * 10 + (b - '0');
  }
  return out[0] >= 1 && out[0] <= 31 && out[1] >= 1 && out[1] <= 12;
}

BOOL CDwProtocol::SupportsIndexedDownload(const char* firmware6, const char* model20) {
  if (firmware6 == nullptr || model20 == nullptr) return FALSE;
  for (const IndexedModel& row : kIndexedModels) {
    if (std::strncmp(row.model, model20, 20) != 0) continue;
    for (const char* const* f = row.firmware; *f != nullptr; ++f) {
      if (std::strncmp(*f, firmware6, 6) == 0) return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

int CDwProtocol::DownloadMfdByCooRange(u32 firstCoo, u32 lastCoo, u16 user) {
  return IndexedDownload(false, firstCoo, lastCoo, user, nullptr, nullptr);
}

int CDwProtocol::DownloadMfdByDateRange(const char* firstDdmmyy, const char* lastDdmmyy) {
  return IndexedDownload(true, 0, 0, 0, firstDdmmyy, lastDdmmyy);
}

int CDwProtocol::IndexedDownload(bool byDate, u32 firstCoo, u32 lastCoo, u16 user,
                                 const char* firstDdmmyy, const char* lastDdmmyy) {
  const auto plain = [&]() {
    return byDate ? RequestMfdByDate(firstDdmmyy, lastDdmmyy) : RequestMfdByCoo(firstCoo, lastCoo, user);
  };
  char serial[21] = {}, firmware[7] = {}, model[21] = {};
  if (!Sync() || !QuerySerialNumber(serial) || !QueryFirmwareVersion(firmware) || !QueryModelName(model)) {
    return kLinkNoAnswer;
  }
  i64 s = 0, e0 = 0;
  if (byDate && (!ParseDdmmyy(firstDdmmyy, &s) || !ParseDdmmyy(lastDdmmyy, &e0))) return plain();
  if (!SupportsIndexedDownload(firmware, model) || (!byDate && user > 0xFF)) return plain();

  const bool updateRegistry = rawMode_ == 0 && stream_ != nullptr;
  CDownloadRegistry registry;
  if (!registry.Exists() || !registry.Load(serial) || registry.GetRecordCount() == 0) {
    if (!registry.LastError().empty()) AppendLogMessage("Registro de download: " + registry.LastError());
    const int r = DownloadMfdAll();
    if (r == kLinkDone && updateRegistry && !registry.Rebuild(serial, stream_->GetName())) {
      AppendLogMessage("Registro de download: " + registry.LastError());
    }
    return r;
  }

  std::vector<DownloadRegistryRecord> records;
  registry.MoveFirst();
  for (u32 i = 0; i < registry.GetRecordCount(); ++i) {
    records.push_back(registry.GetCurrentRecord());
    registry.MoveNext();
  }
  const auto key = [&](const DownloadRegistryRecord& r) -> i64 {
    return byDate ? static_cast<i64>(r.dateTime)
                  : static_cast<i64>(r.user & 0xFF) * (i64{1} << 24) + static_cast<i64>(r.coo);
  };
  i64 e = 0;
  if (byDate) {
    e = e0 + kSecondsPerDay;
  } else {
    s = static_cast<i64>(user) * (i64{1} << 24) + firstCoo;
    e = static_cast<i64>(user) * (i64{1} << 24) + lastCoo;
  }
  const i64 lastKey = key(records.back());
  if (lastKey < s) s = byDate ? lastKey - lastKey % kSecondsPerDay : lastKey - 1;
  const i64 f = key(records.front());

  bool openEnded = false;
  bool haveAddresses = false;
  i64 openEnd = 0;
  i64 start = 0, end = 0;
  for (;;) {
    bool found = false;
    for (const DownloadRegistryRecord& r : records) {
      if (byDate ? key(r) > e : key(r) >= e) {
        end = r.address;
        found = true;
        break;
      }
    }
    if (!found) {
      if (!haveAddresses) {
        const u32 w = QueryMfdWriteAddress();
        const u32 b = QueryMfdBaseAddress();
        openEnd = static_cast<i64>(static_cast<u32>(w - b) & ~0xFFu) + kHeaderPagesSpan;
        haveAddresses = true;
      }
      end = openEnd;
      openEnded = true;
    }
    start = records.front().address;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (key(*it) < s) {
        start = it->address;
        break;
      }
    }
    if ((end - start) % kBlock != 0) break;
    if (byDate) {
      s -= kSecondsPerDay;
    } else {
      s -= 1;
      if ((s >> 24) == user && (s & 0xFFFFFF) == 0) break;
    }
    if (!(f < s)) break;
  }

  char from[7] = {}, to[7] = {};
  int r;
  if (openEnded) {
    r = byDate ? RequestMfdByDate(FormatDateDdmmyy(EcfTime(static_cast<u32>(s < 0 ? 0 : s)), from), "311299")
               : RequestMfdByCoo(static_cast<u32>(s & 0xFFFFFF), 999999, user);
  } else if (end != start && (end - start) % kBlock == 0) {
    r = DownloadMfdAll();
  } else {
    r = byDate ? RequestMfdByDate(FormatDateDdmmyy(EcfTime(static_cast<u32>(s < 0 ? 0 : s)), from),
                                  FormatDateDdmmyy(EcfTime(static_cast<u32>(e0)), to))
               : RequestMfdByCoo(static_cast<u32>(s & 0xFFFFFF), static_cast<u32>(e & 0xFFFFFF), user);
  }
  if (r == kLinkDone && updateRegistry && !registry.Update(serial, stream_->GetName())) {
    AppendLogMessage("Registro de download: " + registry.LastError());
  }
  registry.Unload();
  return r;
}
