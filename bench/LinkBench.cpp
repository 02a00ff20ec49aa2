// Throughput of the block receive: packets of run-length coded data taken
// from an in-memory transport, checked, acknowledged and expanded into a
// stream in memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fixtures/LinkFakes.h"
#include "format/Checksums.h"
#include "link/DwProtocol.h"

namespace {

std::vector<u8> MakePacket(u8 sequence, const std::vector<u8>& data) {
  std::vector<u8> p(4 + data.size() + 2);
  p[0] = 1;
  p[1] = sequence;
  p[2] = static_cast<u8>(data.size() & 0xFF);
  p[3] = static_cast<u8>(data.size() >> 8);
  std::memcpy(p.data() + 4, data.data(), data.size());
  const u16 crc = Crc16Kermit(p.data(), static_cast<u32>(4 + data.size()));
  p[4 + data.size()] = static_cast<u8>(crc & 0xFF);
  p[5 + data.size()] = static_cast<u8>(crc >> 8);
  return p;
}

void BM_ReceiveBlocks(benchmark::State& state) {
  // 64 full packets: plain bytes with a short run every 16 bytes.
  std::vector<u8> data(4096);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i % 16 == 0 ? 0xFE : (i * 31) % 200);
  for (std::size_t i = 0; i < data.size(); i += 16) {
    data[i + 1] = 0x05;
    data[i + 2] = 0x41;
  }
  std::vector<std::vector<u8>> packets{MakePacket(0, data)};
  for (u32 k = 1; k <= 64; ++k) packets.push_back(MakePacket(static_cast<u8>(k), data));
  packets.push_back(MakePacket(65, {0x42}));
  testsupport::ScriptedTransport transport;
  testsupport::MemoryStream stream;
  CDwProtocol protocol(&transport, &stream, 0);
  LinkTimeouts t;
  t.shortBlockEndMs = 0;
  t.ackByteGapMs = 0;
  protocol.SetTimeouts(t);
  for (auto _ : state) {
    transport.packets.assign(packets.begin(), packets.end());
    benchmark::DoNotOptimize(protocol.ReceiveBlocks(TRUE, TRUE));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 4096);
}
BENCHMARK(BM_ReceiveBlocks);

}  // namespace
