// The printer link over USB (WinUSBInterface.h).
#include "link/WinUSBInterface.h"

#include "link/LinkOpenFailure.h"
#include "platform/Clock.h"

// Calling it again restarts the period from now.
void DeadlineTimer::Start(u32 ms) {
  start_ = platform::MonotonicMillis();
  duration_ = ms;
  enabled_ = true;
}

bool DeadlineTimer::IsExpired() const {
  // The sum is taken in 64 bits because start_ is a u64, so it does not wrap. A duration of 0 has
  // expired at once.
  return enabled_ && platform::MonotonicMillis() >= start_ + duration_;
}

// The timings go to the port shared by the process, so the link made last sets them for all.
CWinUSBInterface::CWinUSBInterface(const LinkTimeouts& timeouts, const UsbTimings& usb)
    : CSerialInterface("COM1:"), timeouts_(timeouts) {
  UsbPrinterPort().SetTimings(usb);
}

BOOL CWinUSBInterface::Open(u32 /*baudRate*/) {
  if (!OpenUsbPrinter()) {
    NoteUsbOpenFailure(UsbPrinterPort().GetLastDriverError());
    return FALSE;
  }
  ClearLinkOpenFailure();
  Purge();
  return TRUE;
}

void CWinUSBInterface::Close() {}

BOOL CWinUSBInterface::Write(const u8* buf, u32 len, u32 /*timeoutMs*/) {
  if (buf == nullptr && len != 0) return FALSE;
  u32 written = 0;
  // A short write counts as a failure, even when the port reports success.
  return WriteUsbPrinter(buf, len, &written) && written == len ? TRUE : FALSE;
}

BOOL CWinUSBInterface::Read(u8* buf, u32 len, u32 timeoutMs, u32* outCount) {
  if (outCount != nullptr) *outCount = 0;
  if (buf == nullptr && len != 0) return FALSE;
  DeadlineTimer timer;
  timer.Start(timeoutMs);
  u32 got = 0;
  for (;;) {
    // A len of 0 succeeds here without touching the port.
    if (got >= len) {
      if (outCount != nullptr) *outCount = got;
      return TRUE;
    }
    u32 n = 0;
    const u32 before = got;
    const bool ok = ReadUsbPrinter(buf + got, len - got, &n, timeoutMs, timeouts_.readIntervalMs);
    got += n;
    if (!ok) {
      // What came before a pause is the reply; a read that got nothing
      // tries again until its time-out.
      if (timer.IsExpired() || got > 0) {
        if (outCount != nullptr) *outCount = got;
        return FALSE;
      }
      if (got == before) platform::SleepMillis(1);
    }
  }
}

// Each byte that arrives earns another wait of purgeMs, so this returns only after a read has
// failed.
BOOL CWinUSBInterface::Purge() {
  FlushUsbPrinter();
  const u32 purgeMs = UsbPrinterPort().Timings().purgeReadMs;
  for (;;) {
    u8 b = 0;
    if (!Read(&b, 1, purgeMs, nullptr)) break;
  }
  return TRUE;
}

// buf must have room for kMaxPacketBytes.
BOOL CWinUSBInterface::ReadPacket(u8* buf) {
  if (buf == nullptr) return FALSE;
  if (!StartUsbReader()) {
    readerEnded_ = 1;
    return FALSE;
  }
  struct PauseOnExit {
    ~PauseOnExit() { PauseUsbReader(); }
  } pause;
  // The reader gets one settling time to bring the first bytes: it has
  // only just been woken.
  UsbPrinterPort().WaitForBuffered(UsbPrinterPort().Timings().packetSettleMs);
  bool ended = false;
  u32 count = GetUsbBufferedCount(&ended);
  readerEnded_ = ended ? 1 : 0;
  if (count == 0) return FALSE;
  if (count > kMaxPacketBytes) {
    // Purge reads the device directly, so the reader has to be out of the way first.
    PauseUsbReader();
    Purge();
    return FALSE;
  }
  u32 n = kMaxPacketBytes;
  if (count < kMaxPacketBytes) {
    const u32 settle = UsbPrinterPort().Timings().packetSettleMs;
    // With a settle of 8 ms, counts of 64 then 72 go round again; 72 then 72 end the loop.
    for (;;) {
      const u32 a = GetUsbBufferedCount(nullptr);
      platform::SleepMillis(settle);
      const u32 b = GetUsbBufferedCount(nullptr);
      if (a == b) break;
    }
    n = GetUsbBufferedCount(nullptr);
    // The reader is still running and may have added bytes since the count settled; the cap keeps
    // the copy inside buf.
    if (n > kMaxPacketBytes) n = kMaxPacketBytes;
  }
  if (TakeUsbBuffered(buf, n, &ended) == 0) {
    readerEnded_ = ended ? 1 : 0;
    return FALSE;
  }
  return TRUE;
}
