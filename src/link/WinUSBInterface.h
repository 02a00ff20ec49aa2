// CWinUSBInterface: the printer link over USB, on the process-wide printer
// port (link/UsbPrinterPort.h).
//
// Open opens the device (the speed means nothing on USB) and purges; Close
// leaves the device open for the process. Read collects bytes through the
// port's buffer within the caller's time-out; like the serial link's read,
// it also ends once bytes have come and none followed within the read
// interval (LinkTimeouts), returning what came, so that a text reply of any
// length ends when the printer stops sending. Purge empties the buffer and
// reads single bytes until one does not come.
//
// ReadPacket runs the reader thread while it looks at the buffer and pauses
// it on every way out: nothing buffered gives FALSE at once; more than a
// packet's 4,102 bytes is purged (FALSE); less is taken once the count has
// held still for PacketSettleMs; exactly 4,102 is taken at once.
#pragma once

#include "link/LinkTimeouts.h"
#include "link/SerialInterface.h"
#include "link/UsbPrinterPort.h"

// A deadline on the monotonic clock, disabled until started.
class DeadlineTimer {
 public:
  void Start(u32 ms);
  bool IsExpired() const;

 private:
  u64 start_ = 0;
  u32 duration_ = 0;
  bool enabled_ = false;
};

class CWinUSBInterface : public CSerialInterface {
 public:
  explicit CWinUSBInterface(const LinkTimeouts& timeouts = LinkTimeouts::FromSettings(),
                            const UsbTimings& usb = UsbTimings::FromSettings());

  BOOL Open(u32 baudRate) override;
  void Close() override;
  BOOL Write(const u8* buf, u32 len, u32 timeoutMs) override;
  BOOL Read(u8* buf, u32 len, u32 timeoutMs, u32* outCount) override;
  BOOL Purge() override;
  BOOL ReadPacket(u8* buf) override;

  bool ReaderEnded() const { return readerEnded_ != 0; }

 private:
  u8 readerEnded_ = 0;  // set when a call finds that the reader thread has ended
  LinkTimeouts timeouts_;
};
