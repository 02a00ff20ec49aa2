// Command exchanges and queries of the download protocol (DwProtocol.h).
#include "link/DwProtocol.h"

#include <cstdio>
#include <cstring>

#include "link/FiscalCmd.h"
#include "link/LinkCommands.h"
#include "link/WinSerialInterface.h"
#include "platform/Clock.h"
#include "reports/LogFiles.h"

namespace {

// Closes the transport when an exchange leaves, whichever way it leaves.
class CloseOnExit {
 public:
  // Made only after OpenAndWrite returned TRUE, so every later return of an exchange closes the
  // port.
  explicit CloseOnExit(CSerialInterface* t) : t_(t) {}
  ~CloseOnExit() {
    if (t_ != nullptr) t_->Close();
  }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  CSerialInterface* t_;
};

constexpr u32 kSyncTries = 5;

}  // namespace

CDwProtocol::CDwProtocol(const char* portName, COutputStream* stream, int rawMode)
    : transport_(nullptr), stream_(stream), rawMode_(rawMode), timeouts_(LinkTimeouts::FromSettings()) {
  if (portName == nullptr || std::strcmp(portName, "USB") != 0) {
    // ownedTransport_ only frees the object with the protocol; the exchanges work through
    // transport_, so both constructors share one path.
    ownedTransport_ = std::make_unique<CWinSerialInterface>(portName, timeouts_);
    transport_ = ownedTransport_.get();
  }
}

// ownedTransport_ stays empty here, so the destructor leaves the caller's transport alone.
CDwProtocol::CDwProtocol(CSerialInterface* transport, COutputStream* stream, int rawMode)
    : transport_(transport), stream_(stream), rawMode_(rawMode), timeouts_(LinkTimeouts::FromSettings()) {}

CDwProtocol::~CDwProtocol() = default;

BOOL CDwProtocol::OpenAndWrite(const u8* cmd, u32 n) {
  if (transport_ == nullptr) return FALSE;
  CFiscalCmd frame;
  frame.Reset();
  // A command over 59 bytes is refused here, before the port is touched.
  if (!frame.Append(cmd, n)) return FALSE;
  frame.Finish();
  // The open is not tested: a port that did not open makes the write fail.
  transport_->Open(kCommandBaud);
  // Closes by itself on failure, because callers create their CloseOnExit only after TRUE.
  if (!transport_->Write(frame.GetBuffer(), frame.GetLength(), timeouts_.writeMs)) {
    transport_->Close();
    return FALSE;
  }
  return TRUE;
}

// The limit holds for each byte, not the whole reply: 23 bytes may take up to 23 times timeoutMs.
// Bytes read before a failure stay in reply.
BOOL CDwProtocol::ReadReply(u8* reply, u32 count, u32 timeoutMs) {
  for (u32 i = 0; i < count; ++i) {
    if (!transport_->Read(reply + i, 1, timeoutMs, nullptr)) return FALSE;
  }
  return TRUE;
}

BOOL CDwProtocol::SendCommand(const u8* cmd, u32 n) {
  if (!OpenAndWrite(cmd, n)) return FALSE;
  CloseOnExit closer(transport_);
  u8 reply[3] = {};
  if (!ReadReply(reply, 3, timeouts_.replyByteMs)) return FALSE;
  // 06 00 02 is accepted, 06 00 01 is refused; the middle byte is not tested.
  return reply[0] == kAck && (reply[2] & 0x01) == 0 ? TRUE : FALSE;
}

BOOL CDwProtocol::SendCommandWaitReply(const u8* cmd, u32 n, u32 replyTimeoutMs) {
  if (!OpenAndWrite(cmd, n)) return FALSE;
  CloseOnExit closer(transport_);
  u8 reply[3] = {};
  // TRUE says only that three bytes came in time; their values are not looked at.
  return ReadReply(reply, 3, replyTimeoutMs);
}

BOOL CDwProtocol::SendCommandReadText(const u8* cmd, u32 n, char* outText, u32 capacity,
                                      u32 timeoutMs) {
  if (outText == nullptr || capacity == 0) return FALSE;
  outText[0] = '\0';
  AddProgressMark(".");
  if (!OpenAndWrite(cmd, n)) return FALSE;
  CloseOnExit closer(transport_);
  u8 ack = 0;
  if (!transport_->Read(&ack, 1, timeouts_.replyByteMs, nullptr)) return FALSE;

  u32 textLength = 0;
  bool fits = true;
  u8 status[2] = {};
  bool first = true;
  for (;;) {
    u8 chunk[51] = {};
    u32 count = 0;
    // The result of Read is ignored; count alone decides, so a short final chunk is still used.
    // The caller's limit covers the first chunk, textChunkMs the later ones.
    transport_->Read(chunk, 50, first ? timeoutMs : timeouts_.textChunkMs, &count);
    first = false;
    platform::SleepMillis(1);
    // Without a byte there is no progress, and the loop would not end; a count above 50 would
    // index past the chunk.
    if (count == 0 || count > 50) return FALSE;
    u32 text = 0;
    while (text < count && chunk[text] != 0) ++text;
    // The text is bounded by the caller's buffer; what does not fit is
    // read (so the reply ends in step) but not kept.
    for (u32 i = 0; i < text; ++i) {
      // The + 1 keeps a place for the zero: a capacity of 308 holds 307 characters.
      if (textLength + 1 < capacity) {
        outText[textLength++] = static_cast<char>(chunk[i]);
      } else {
        fits = false;
      }
    }
    outText[textLength] = '\0';
    // With count 50 and text 48, after is 2: chunk[48] is the zero, chunk[49] the first status
    // byte, and the second is still to be read.
    const u32 after = count - text;  // the zero and what follows it
    if (after == 0) continue;        // the text goes on
    if (after >= 3) {
      status[0] = chunk[text + 1];
      status[1] = chunk[text + 2];
    } else {
      u32 have = after - 1;  // status bytes already in the chunk
      if (have == 1) status[0] = chunk[text + 1];
      for (; have < 2; ++have) {
        if (!transport_->Read(&status[have], 1, timeouts_.statusByteMs, nullptr)) return FALSE;
      }
    }
    break;
  }
  // Judged only once the whole reply is in, so outText keeps its text even when the result is
  // FALSE.
  return fits && ack == kAck && (status[1] & 0x01) == 0 ? TRUE : FALSE;
}

BOOL CDwProtocol::Sync() {
  // Each try is a full exchange that opens and closes the port.
  for (u32 i = 0; i < kSyncTries; ++i) {
    if (SendCommand(kCmdSync, sizeof kCmdSync)) return TRUE;
    platform::SleepMillis(1);
  }
  return FALSE;
}

BOOL CDwProtocol::Query(u8 code, u8* reply, u32 replyBytes) {
  const u8 cmd[3] = {kEsc, '#', code};
  if (!OpenAndWrite(cmd, 3)) return FALSE;
  CloseOnExit closer(transport_);
  // All replyBytes must arrive before the ACK is tested, so a shorter answer fails by time-out.
  // replyBytes must be at least 1.
  if (!ReadReply(reply, replyBytes, timeouts_.replyByteMs)) return FALSE;
  return reply[0] == kAck ? TRUE : FALSE;
}

BOOL CDwProtocol::QuerySerialNumber(char out21[21]) {
  u8 reply[23] = {};
  if (out21 == nullptr || !Query(kQuerySerialNumber, reply, sizeof reply)) return FALSE;
  std::memcpy(out21, reply + 1, 20);
  out21[20] = '\0';
  return TRUE;
}

BOOL CDwProtocol::QueryFirmwareVersion(char out7[7]) {
  u8 reply[6] = {};
  if (out7 == nullptr || !Query(kQueryFirmware, reply, sizeof reply)) return FALSE;
  // Bytes 01 03 02 become "010302", the six-character form that SupportsIndexedDownload compares.
  for (u32 i = 0; i < 3; ++i) {
    out7[2 * i] = static_cast<char>('0' + (reply[1 + i] >> 4));
    out7[2 * i + 1] = static_cast<char>('0' + (reply[1 + i] & 0x0F));
  }
  out7[6] = '\0';
  return TRUE;
}

BOOL CDwProtocol::QueryModelName(char out21[21]) {
  u8 reply[45] = {};
  if (out21 == nullptr || !Query(kQueryModelName, reply, sizeof reply)) return FALSE;
  // Skips the ACK and 15 bytes; the blank padding is kept, since the model table is compared over
  // 20 characters.
  std::memcpy(out21, reply + 16, 20);
  out21[20] = '\0';
  return TRUE;
}

u32 CDwProtocol::QueryAddress(u8 code) {
  u8 reply[13] = {};
  // A failed query gives 0, which callers cannot tell from an address of 0.
  if (!Query(code, reply, sizeof reply)) return 0;
  char digits[11] = {};
  std::memcpy(digits, reply + 1, 10);
  return ParseDecimal10(digits);
}

u32 CDwProtocol::QueryMfdWriteAddress() { return QueryAddress(kQueryWriteAddress); }
u32 CDwProtocol::QueryMfdBaseAddress() { return QueryAddress(kQueryBaseAddress); }

u32 ParseDecimal10(const char* digits) {
  u32 value = 0;
  if (digits == nullptr) return 0;
  // Takes ten characters whatever they are and does not stop at a zero: "0000524288" gives 524288.
  for (u32 i = 0; i < 10; ++i) {
    value = value * 10u + static_cast<u32>(static_cast<u8>(digits[i])) - 48u;
  }
  return value;
}

char* FormatDateDdmmyy(EcfTime dateTime, char* out) {
  const PackedDateTime p(dateTime);
  // For 1998 this is -2, and the + 100 below turns it into 98. The remainders keep each field at
  // two digits, so the text fills exactly 7 bytes with its zero.
  const int year = static_cast<int>(p.year) - 2000;
  // Years before 2000 (outside the printer's range) keep two digits.
  std::snprintf(out, 7, "%02d%02d%02d", p.day % 100, p.month % 100, ((year % 100) + 100) % 100);
  return out;
}
