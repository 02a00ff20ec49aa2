// CWinSerialInterface: the printer link over a serial port (termios through
// platform/SerialPort.h).
//
// Open sets the speed, raw 8N1, RTS on and DTR off (best-effort: a
// pseudo-terminal has no modem lines) and drops both queues; the port is
// locked for exclusive use while open. Read and Write honour the caller's
// time-out; a read also ends when the interval time-out passes after a byte
// without a new one, as a Windows port's ReadIntervalTimeout does, so that
// a chunked text reply returns what has come.
//
// ReadPacket: a pseudo-terminal reports at most 4,095 waiting bytes, so the
// count cannot tell a whole packet of 4,102 bytes. A packet is read by its
// layout instead: when anything is waiting, the 4-byte head, then, when the
// head's length L is at most 4,096, the L data bytes and the 2 CRC bytes,
// each within the per-byte time-out. A head whose L is larger is handed on
// as it is (the receiver drops the packet and purges). A packet that stalls
// before its end is dropped with the input queue and gives FALSE, so no
// partial packet ever reaches the receiver. What follows a packet stays
// queued until the receiver purges.
#pragma once

#include "link/LinkTimeouts.h"
#include "link/SerialInterface.h"
#include "platform/SerialPort.h"

class CWinSerialInterface : public CSerialInterface {
 public:
  explicit CWinSerialInterface(const char* portName,
                               const LinkTimeouts& timeouts = LinkTimeouts::FromSettings());
  ~CWinSerialInterface() override;

  BOOL Open(u32 baudRate) override;
  void Close() override;
  BOOL Write(const u8* buf, u32 len, u32 timeoutMs) override;
  BOOL Read(u8* buf, u32 len, u32 timeoutMs, u32* outCount) override;
  BOOL Purge() override;
  BOOL ReadPacket(u8* buf) override;

  // Bytes waiting in the input queue; *outError (when given) is set when the
  // query fails (the count is then 0).
  u32 GetInputCount(BOOL* outError);

  bool IsOpen() const { return port_.IsOpen(); }
  // The system's error code of the last failed Open (0 after a good one).
  int LastOpenError() const { return lastOpenError_; }
  void SetTimeouts(const LinkTimeouts& timeouts) { timeouts_ = timeouts; }

 private:
  platform::SerialPort port_;
  LinkTimeouts timeouts_;
  int lastOpenError_ = 0;
};
