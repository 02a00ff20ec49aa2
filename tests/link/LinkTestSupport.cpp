// Helpers of the printer-link tests (LinkTestSupport.h).
#include "LinkTestSupport.h"

#include <algorithm>
#include <cstring>

#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "platform/ModuleState.h"

namespace linktest {

// The CRC register is shifted least significant bit first, so the single byte 0x01 ends as 0x1189
// after its eight steps. Empty input gives 0.
u16 ReferenceKermit(const std::vector<u8>& bytes) {
  u16 crc = 0;
  for (u8 b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<u16>((crc >> 1) ^ 0x8408) : static_cast<u16>(crc >> 1);
  }
  return crc;
}

std::vector<u8> Packet(u8 sequence, const std::vector<u8>& data, bool badCrc) {
  std::vector<u8> p(4 + data.size());
  p[0] = 0x01;
  p[1] = sequence;
  p[2] = static_cast<u8>(data.size() & 0xFF);
  p[3] = static_cast<u8>(data.size() >> 8);
  std::copy(data.begin(), data.end(), p.begin() + 4);
  // The CRC covers the four head bytes as well as the data, so it is taken before its own two
  // bytes are appended.
  u16 crc = ReferenceKermit(p);
  // Adding 1 gives a value that differs from the right one whatever the data, wrapping from 0xFFFF
  // to 0.
  if (badCrc) crc = static_cast<u16>(crc + 1);
  p.push_back(static_cast<u8>(crc & 0xFF));
  p.push_back(static_cast<u8>(crc >> 8));
  return p;
}

std::vector<u8> AckBytes(u8 number, u8 code) {
  std::vector<u8> a{0x02, number, code};
  const u16 crc = ReferenceKermit(a);
  a.push_back(static_cast<u8>(crc & 0xFF));
  a.push_back(static_cast<u8>(crc >> 8));
  return a;
}

LinkTimeouts FastTimeouts() {
  LinkTimeouts t;
  t.readIntervalMs = 20;
  t.packetByteMs = 200;
  t.closeDrainMs = 200;
  t.writeMs = 1000;
  t.replyByteMs = 400;
  t.textChunkMs = 200;
  t.statusByteMs = 200;
  t.shortBlockEndMs = 150;
  t.silenceLimitMs = 1500;
  t.progressMarkMs = 1000;
  return t;
}

std::vector<u8> MakeSampleDump(const std::string& path, u32 days, u32 receipts, u32 pages) {
  constexpr u32 kStart = 1704164645;  // 2024-01-02 03:04:05
  testsupport::DumpBuilder builder;
  builder.SetPages(pages);
  builder.SetInitialState(testsupport::MakeBuilderState(EcfTime(kStart)));
  const bool ok = builder.Build(path, testsupport::MakeSampleDays(EcfTime(kStart), days, receipts));
  // Reset comes before the result is looked at, so a failed build does not skip it either.
  platform::ResetModuleState();
  // An empty vector is the sign of failure; the fixtures assert on it before they use the dump.
  if (!ok) return {};
  const std::string bytes = testsupport::ReadFileBytes(path);
  return std::vector<u8>(bytes.begin(), bytes.end());
}

}  // namespace linktest
