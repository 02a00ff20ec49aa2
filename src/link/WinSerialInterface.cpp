// The printer link over a serial port (WinSerialInterface.h).
#include "link/WinSerialInterface.h"

#include <cstring>

#include "link/LinkOpenFailure.h"

CWinSerialInterface::CWinSerialInterface(const char* portName, const LinkTimeouts& timeouts)
    : CSerialInterface(portName), timeouts_(timeouts) {}

CWinSerialInterface::~CWinSerialInterface() { Close(); }

BOOL CWinSerialInterface::Open(u32 baudRate) {
  // A port still open from an exchange that did not close it is reopened
  // at the new speed; a failed open leaves nothing held.
  port_.Close(timeouts_.closeDrainMs);
  int error = 0;
  const bool ok = port_.Open(PortName(), baudRate, &error);
  lastOpenError_ = ok ? 0 : error;
  if (ok) {
    ClearLinkOpenFailure();
  } else {
    NoteSerialOpenFailure(PortName().c_str(), error);
  }
  return ok ? TRUE : FALSE;
}

void CWinSerialInterface::Close() { port_.Close(timeouts_.closeDrainMs); }

BOOL CWinSerialInterface::Write(const u8* buf, u32 len, u32 timeoutMs) {
  if (buf == nullptr && len != 0) return FALSE;
  return port_.Write(buf, len, timeoutMs) ? TRUE : FALSE;
}

BOOL CWinSerialInterface::Read(u8* buf, u32 len, u32 timeoutMs, u32* outCount) {
  if (buf == nullptr && len != 0) return FALSE;
  std::size_t count = 0;
  const bool ok = port_.Read(buf, len, timeoutMs, timeouts_.readIntervalMs, &count);
  if (outCount != nullptr) *outCount = static_cast<u32>(count);
  return ok ? TRUE : FALSE;
}

BOOL CWinSerialInterface::Purge() { return port_.Purge() ? TRUE : FALSE; }

u32 CWinSerialInterface::GetInputCount(BOOL* outError) {
  const long n = port_.InputCount();
  if (outError != nullptr) *outError = n < 0 ? TRUE : FALSE;
  return n < 0 ? 0u : static_cast<u32>(n);
}

BOOL CWinSerialInterface::ReadPacket(u8* buf) {
  if (buf == nullptr || GetInputCount(nullptr) == 0) return FALSE;
  // The head: block byte, sequence number, u16 data length.
  constexpr u32 kHead = 4;
  std::size_t got = 0;
  const u32 headTime = timeouts_.packetByteMs * kHead;
  if (!port_.Read(buf, kHead, headTime, timeouts_.packetByteMs, &got)) {
    port_.Purge();
    std::memset(buf, 0, kHead);
    return FALSE;
  }
  const u32 length = static_cast<u32>(buf[2]) | (static_cast<u32>(buf[3]) << 8);
  if (length > kMaxPacketBytes - kHead - 2) return TRUE;  // the receiver refuses it
  const u32 rest = length + 2;
  if (!port_.Read(buf + kHead, rest, timeouts_.packetByteMs * rest, timeouts_.packetByteMs, &got)) {
    port_.Purge();
    std::memset(buf, 0, kMaxPacketBytes);
    return FALSE;
  }
  return TRUE;
}
