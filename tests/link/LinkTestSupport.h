// Helpers of the printer-link tests: a reference CRC written from its
// definition, a sample dump from the dump builder, a transport that serves
// scripted packets, and streams that keep or refuse what they get.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "format/Types.h"
#include "link/LinkTimeouts.h"
#include "link/OutputStream.h"
#include "link/SerialInterface.h"

namespace linktest {

// CRC-16/KERMIT bit by bit: reflected polynomial 0x8408, initial value 0.
u16 ReferenceKermit(const std::vector<u8>& bytes);

// A data packet assembled from its fields.
std::vector<u8> Packet(u8 sequence, const std::vector<u8>& data, bool badCrc = false);
// The acknowledgement bytes: 02, number, code, CRC low, CRC high.
std::vector<u8> AckBytes(u8 number, u8 code);

// Time limits for fast tests.
LinkTimeouts FastTimeouts();

// A dump of the sample shop days made by the dump builder (fiscal-memory
// image of 524,288 bytes, then the detail-tape part).
std::vector<u8> MakeSampleDump(const std::string& path, u32 days, u32 receipts, u32 pages = 600);

// A transport that hands out scripted packets and records what is written.
class ScriptedTransport : public CSerialInterface {
 public:
  ScriptedTransport() : CSerialInterface("scripted") {}
  BOOL Open(u32 baud) override {
    opens.push_back(baud);
    open = openResult;
    return openResult;
  }
  void Close() override {
    open = false;
    ++closes;
  }
  BOOL Write(const u8* buf, u32 len, u32) override {
    if (failWrites) return FALSE;
    written.insert(written.end(), buf, buf + len);
    return TRUE;
  }
  BOOL Read(u8* buf, u32 len, u32, u32* count) override {
    u32 n = 0;
    while (n < len && !replies.empty()) {
      buf[n++] = replies.front();
      replies.pop_front();
    }
    if (count != nullptr) *count = n;
    return n == len;
  }
  BOOL Purge() override {
    ++purges;
    return TRUE;
  }
  BOOL ReadPacket(u8* buf) override;

  std::deque<std::vector<u8>> packets;  // handed out one per ReadPacket
  std::deque<u8> replies;
  std::vector<u8> written;
  std::vector<u32> opens;
  BOOL openResult = TRUE;
  bool failWrites = false;
  bool open = false;
  int closes = 0;
  int purges = 0;
};

// A stream that keeps what it gets in memory and can refuse writes.
class MemoryStream : public COutputStream {
 public:
  MemoryStream() : COutputStream("memory") {}
  BOOL Open() override {
    if (failOpen) return FALSE;
    isOpen = true;
    data.clear();
    ++opens;
    return TRUE;
  }
  BOOL Close() override {
    isOpen = false;
    ++closes;
    return TRUE;
  }
  BOOL WriteText(const char* text) override {
    return Write(reinterpret_cast<const u8*>(text), static_cast<u32>(std::string(text).size()));
  }
  BOOL Write(const u8* buf, u32 len) override {
    if (!isOpen || (failAfterWrites >= 0 && writes >= failAfterWrites)) return FALSE;
    ++writes;
    data.insert(data.end(), buf, buf + len);
    return TRUE;
  }
  void Abandon() override {
    isOpen = false;
    abandoned = true;
    data.clear();
  }

  std::vector<u8> data;
  bool isOpen = false;
  bool failOpen = false;
  bool abandoned = false;
  int failAfterWrites = -1;
  int writes = 0;
  int opens = 0;
  int closes = 0;
};

}  // namespace linktest
