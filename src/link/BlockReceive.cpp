// The block receive of the download protocol (DwProtocol.h, packet layout
// in DataPacket.h).
//
// Acknowledged receive, per packet:
//   - length field above 4,096: input purged, no answer, the packet ignored
//     (the silence clock keeps running);
//   - wrong CRC: NAK with the number expected next;
//   - number = expected: ACK with number + 1, stored, except the first
//     block 0 of the transfer, which is only acknowledged;
//   - number = expected - 1 (mod 256): a repeat whose ACK was lost,
//     acknowledged again and not stored;
//   - any other number: the receive fails.
// The transfer ends 7 s after a block shorter than 4,096 data bytes (late
// repeats are still answered meanwhile), and fails after more than 180 s
// without a packet. A transfer whose last block is full therefore ends in
// failure at the silence limit.
//
// The receive without answers stores block 0 too, fails at a wrong CRC and
// ends at once with its short block.
#include <cstdio>
#include <cstring>

#include "link/DataPacket.h"
#include "link/DwProtocol.h"
#include "link/FiscalCmd.h"
#include "platform/Clock.h"
#include "reports/LogFiles.h"

namespace {

// Time since the progress file was last written. The progress writers note
// the time on their own clock; the receive sees each new note as it polls
// and measures from the moment it saw it.
class ProgressWatch {
 public:
  ProgressWatch() : seen_(GetLastProgressTime()), stamp_(platform::MonotonicMillis()) {}
  u64 SinceLast() {
    const u32 now = GetLastProgressTime();
    if (now != seen_) {
      seen_ = now;
      stamp_ = platform::MonotonicMillis();
    }
    return platform::MonotonicMillis() - stamp_;
  }

 private:
  u32 seen_;
  u64 stamp_;
};

}  // namespace

int CDwProtocol::FailReceive() {
  if (transport_ != nullptr) transport_->Close();
  if (stream_ != nullptr) stream_->Abandon();
  return kLinkFailed;
}

int CDwProtocol::ReceiveBlocks(BOOL openStream, BOOL closeStream) {
  return Receive(openStream, closeStream, true);
}

int CDwProtocol::ReceiveBlocksNoAck(BOOL openStream, BOOL closeStream) {
  return Receive(openStream, closeStream, false);
}

int CDwProtocol::Receive(BOOL openStream, BOOL closeStream, bool acknowledge) {
  expandedCount_ = 0;
  if (stream_ == nullptr) return kLinkStreamNotOpened;
  if (openStream && !stream_->Open()) return kLinkStreamNotOpened;
  if (transport_ == nullptr || !transport_->Open(kDataBaud)) return FailReceive();

  std::vector<u8> packet(kMaxPacketBytes, 0);
  ProgressWatch progress;
  u64 lastPacket = platform::MonotonicMillis();
  u64 shortBlockTime = 0;
  bool shortBlock = false;
  bool passedFirstZero = false;
  u8 expected = 0;

  for (;;) {
    sequence_ = expected;
    if (progress.SinceLast() >= timeouts_.progressMarkMs) AddProgressMark(".");

    if (!transport_->ReadPacket(packet.data())) {
      if (platform::MonotonicMillis() - lastPacket >= timeouts_.silenceLimitMs) return FailReceive();
      // Nothing waiting: yield the processor for a moment instead of
      // spinning through the whole wait.
      platform::SleepMillis(1);
    } else {
      PacketView view{};
      const PacketCheck check = CheckDataPacket(packet.data(), kMaxPacketBytes, &view);
      transport_->Purge();  // whatever followed the packet is dropped
      if (check != PacketCheck::kTooLong) {
        if (check == PacketCheck::kBadCrc) {
          if (!acknowledge) return FailReceive();
          if (!SendAck(kNak)) return FailReceive();
        } else {
          const u8 s = view.sequence;
          bool repeat = false;
          if (s != expected) {
            if (s != static_cast<u8>(expected - 1)) return FailReceive();
            repeat = true;
          }
          sequence_ = s;
          if (acknowledge && !SendAck(kAck)) return FailReceive();
          expected = static_cast<u8>(s + 1);
          if (!repeat) {
            if (acknowledge && s == 0 && !passedFirstZero) {
              passedFirstZero = true;
            } else {
              passedFirstZero = true;
              if (!StoreData(packet.data(), nullptr)) return FailReceive();
            }
          }
          if (view.length < kMaxPacketData) {
            shortBlock = true;
            shortBlockTime = platform::MonotonicMillis();
            if (!acknowledge) break;
          }
        }
        lastPacket = platform::MonotonicMillis();
      }
    }
    if (shortBlock && platform::MonotonicMillis() - shortBlockTime >= timeouts_.shortBlockEndMs) break;
  }

  transport_->Close();
  if (closeStream && !stream_->Close()) return kLinkFailed;
  return kLinkDone;
}

BOOL CDwProtocol::SendAck(u8 code) {
  if (transport_ == nullptr) return FALSE;
  u8 bytes[kAckBytes];
  BuildAck(code == kAck ? static_cast<u8>(sequence_ + 1) : sequence_, code, bytes);
  for (u32 i = 0; i < kAckBytes; ++i) {
    if (!transport_->Write(bytes + i, 1, timeouts_.writeMs)) return FALSE;
    // About one tick between the bytes, without giving up the processor.
    const u64 after = platform::MonotonicMillis();
    while (platform::MonotonicMillis() - after < timeouts_.ackByteGapMs) {
    }
  }
  return TRUE;
}

u32 CDwProtocol::StoreBlock(const u8* packet) {
  u32 stored = 0;
  return StoreData(packet, &stored) ? stored : 0;
}

bool CDwProtocol::StoreData(const u8* packet, u32* outStored) {
  if (outStored != nullptr) *outStored = 0;
  if (packet == nullptr || stream_ == nullptr) return false;
  const u32 length = static_cast<u32>(packet[2]) | (static_cast<u32>(packet[3]) << 8);
  if (length > kMaxPacketData) return false;
  const u8* data = packet + kPacketHeadBytes;
  if (rawMode_ != 0) {
    if (!stream_->Write(data, length)) return false;
    if (outStored != nullptr) *outStored = length;
    return true;
  }

  // Twice the packet's data: most packets expand in one write; a longer run
  // takes more rounds of the same buffer. A packet may also produce nothing
  // (it only opens an escape that the next one completes).
  const u32 capacity = 2 * length;
  expandBuffer_.resize(capacity == 0 ? 1 : capacity);
  const u16 state = rle_.GetState();
  rle_.SetOutput(expandBuffer_.data(), static_cast<u16>(capacity));
  rle_.RestoreState(state);  // a run or escape left open goes on here
  rle_.SetInput(data, static_cast<u16>(length));
  while (rle_.Decode(true)) {
    const u16 produced = rle_.OutputPosition();
    expandedCount_ += produced;
    char title[64];
    std::snprintf(title, sizeof title, "%ld bytes recebidos...", static_cast<long>(expandedCount_));
    BeginProgress(title);
    if (!stream_->Write(expandBuffer_.data(), produced)) return false;
    if (outStored != nullptr) *outStored += produced;
  }
  return true;
}
