// Fuzz targets of the printer link.
//
// TAVI_FUZZ_PACKET: the input is a series of data packets, each a u16
// length (low byte first) and that many bytes, served by a transport that
// has nothing more once they are used up; the first byte picks raw or
// expanded data (bit 0), the receive with or without acknowledgements (bit
// 1) and whether the packets get right CRCs (bit 2). Every
// call ends with a result, and the expanded data stay what the decoder
// produced.
//
// TAVI_FUZZ_REGISTRY: the input is a "sorvak.bin" file, loaded checked and
// unchecked, walked with the cursor and listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixtures/LinkFakes.h"
#include "format/Checksums.h"
#include "link/DataPacket.h"
#include "link/DownloadRegistry.h"
#include "link/DwProtocol.h"

#include "FuzzSupport.h"

namespace {

#if defined(TAVI_FUZZ_REGISTRY)
std::string TempPath(const char* name) { return fuzzsupport::WorkFilePath(name, ""); }
#endif


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(TAVI_FUZZ_PACKET)
  if (size == 0) return 0;
  const u8 mode = data[0];
  testsupport::ScriptedTransport transport;
  std::size_t at = 1;
  while (at + 2 <= size) {
    std::size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    if (n > size - at) n = size - at;
    if (n > kMaxPacketBytes) n = kMaxPacketBytes;
    std::vector<u8> packet(data + at, data + at + n);
    // With bit 2 of the mode, packets whose length fits get a right CRC, so
    // that their data reach the decoder.
    if ((mode & 4) != 0 && n >= 6) {
      const u32 len = packet[2] | (packet[3] << 8);
      if (len + 6 <= n) {
        const u16 crc = Crc16Kermit(packet.data(), 4 + len);
        packet[4 + len] = static_cast<u8>(crc & 0xFF);
        packet[5 + len] = static_cast<u8>(crc >> 8);
      }
    }
    PacketView view{};
    CheckDataPacket(packet.data(), static_cast<u32>(packet.size()), &view);
    transport.packets.push_back(std::move(packet));
    at += n;
  }
  testsupport::MemoryStream stream;
  CDwProtocol protocol(&transport, &stream, mode & 1);
  LinkTimeouts t;
  t.shortBlockEndMs = 0;
  t.silenceLimitMs = 0;
  t.ackByteGapMs = 0;
  t.progressMarkMs = 0xFFFFFFFF;
  protocol.SetTimeouts(t);
  const int r = (mode & 2) ? protocol.ReceiveBlocksNoAck(TRUE, TRUE) : protocol.ReceiveBlocks(TRUE, TRUE);
  if (r != 0 && r != 1) std::abort();
  if ((mode & 1) == 0 && stream.data.size() != protocol.ExpandedByteCount() && r == 1) std::abort();
#elif defined(TAVI_FUZZ_REGISTRY)
  static const std::string path = TempPath("sorvak.bin");
  static const std::string listing = TempPath("listing.txt");
  for (int pass = 0; pass < 2; ++pass) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CDownloadRegistry reg(path);
    const std::string serial(reinterpret_cast<const char*>(data), size < 21 ? size : 21);
    const BOOL loaded = pass == 0 ? reg.Load(serial.c_str()) : reg.LoadUnchecked();
    if (loaded) {
      if (reg.GetRecordCount() > kRegistryMaxRecords) std::abort();
      for (reg.MoveFirst(); !reg.IsAtLast(); reg.MoveNext()) reg.GetCurrentRecord().FormatDateTime();
      reg.WriteListing(listing.c_str());
    }
  }
  std::remove(path.c_str());
  std::remove(listing.c_str());
#endif
  return 0;
}
