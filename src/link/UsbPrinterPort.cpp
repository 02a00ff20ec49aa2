// The printer on USB (UsbPrinterPort.h).
#include "link/UsbPrinterPort.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "link/LinkTimeouts.h"

namespace {

// Only a full eight-byte match is the marker; a shorter reply counts as data.
bool IsMarker(const u8* b, u32 n) { return n == 8 && std::memcmp(b, kUsbNoDataMarker, 8) == 0; }

u64 Now() { return platform::MonotonicMillis(); }

// Time-outs and overruns are polled again.
bool IsTransient(u32 status) { return status == platform::kUsbTimedOut || status == platform::kUsbDataOverrun; }

// Limits on "not responding" answers. The reader's count runs over the whole life of its thread, a
// direct read's over one call.
constexpr u32 kReaderRecoveries = 99;
constexpr u32 kDirectRecoveries = 2;
constexpr u32 kBusyPollMs = 5;
constexpr u32 kMomentBusyMs = 500;
constexpr u32 kRemovedPauseMs = 10;

}  // namespace

UsbTimings UsbTimings::FromSettings() {
  UsbTimings t;
  t.busyWaitMs = MillisSetting("USB", "BusyWaitMs", t.busyWaitMs);
  t.writeDeadlineMs = MillisSetting("USB", "WriteDeadlineMs", t.writeDeadlineMs);
  t.transferTimeoutMs = MillisSetting("USB", "TransferTimeoutMs", t.transferTimeoutMs);
  t.requestTimeoutMs = MillisSetting("USB", "RequestTimeoutMs", t.requestTimeoutMs);
  t.recoveryPauseMs = MillisSetting("USB", "RecoveryPauseMs", t.recoveryPauseMs);
  t.directPollPauseMs = MillisSetting("USB", "DirectPollPauseMs", t.directPollPauseMs);
  t.readerPollPauseMs = MillisSetting("USB", "ReaderPollPauseMs", t.readerPollPauseMs);
  t.packetSettleMs = MillisSetting("USB", "PacketSettleMs", t.packetSettleMs);
  t.purgeReadMs = MillisSetting("USB", "PurgeReadMs", t.purgeReadMs);
  // A number of polls, not a time, although it is read by the same helper as the others.
  t.idlePollLimit = MillisSetting("USB", "IdlePollLimit", t.idlePollLimit);
  return t;
}

CUsbPrinterPort::CUsbPrinterPort() { buffer_.reserve(10240); }

// The thread uses the device, so it must be joined before the device is closed.
CUsbPrinterPort::~CUsbPrinterPort() {
  StopReader();
  if (device_) device_->Close();
}

// The device is made on first use. Close tests device_ directly instead, so that closing an unused
// port creates nothing.
platform::UsbDevice& CUsbPrinterPort::Device() {
  if (!device_) device_ = platform::MakeUsbDevice();
  return *device_;
}

void CUsbPrinterPort::StopReader() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
    runEvent_ = true;
  }
  changed_.notify_all();
  // Joined without holding lock_: the thread has to take the lock again after its request, and
  // would otherwise never finish.
  if (reader_.joinable()) reader_.join();
  std::lock_guard<std::mutex> lock(lock_);
  runEvent_ = false;
}

void CUsbPrinterPort::ReplaceDevice(std::unique_ptr<platform::UsbDevice> device) {
  // The reader must be gone before device_ changes, because its loop calls the old object without
  // a lock. The buffer is cleared below so that bytes from the old device are not read as answers
  // of the new one.
  StopReader();
  Close();
  device_ = std::move(device);
  {
    std::lock_guard<std::mutex> lock(lock_);
    buffer_.clear();
    ended_ = false;
  }
  lastDriverError_ = 0;
  lastSystemError_ = 0;
  offline_ = false;
}

// Makes at most two attempts, with a reset, a port cycle and a pause between them. A missing
// device list ends it at once. On success the device is configured and its out pipe bound, and
// later calls return immediately until open_ is cleared.
bool CUsbPrinterPort::Open() {
  if (open_) return true;
  // Clears what a failed earlier call may have left: a device that opened but could not be
  // configured or bound.
  Close();
  u32 status = Device().Open();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool last = attempt == 1;
    if (status == platform::kUsbNoDeviceList) {
      lastDriverError_ = platform::kUsbNoDeviceList;
      return false;
    }
    if (status == platform::kUsbOk) {
      if (SetConfiguration() == platform::kUsbOk && BindOutPipe() == platform::kUsbOk) {
        open_ = true;
        return true;
      }
      // The driver error was already stored by SetConfiguration or BindOutPipe.
      if (last) return false;
    } else if (last) {
      lastDriverError_ = status;
      return false;
    }
    Device().ResetDevice();
    Device().CyclePort();
    platform::SleepMillis(timings_.recoveryPauseMs);
    // Also unbinds the pipe; otherwise BindEndpoint would take the old binding as good and not ask
    // the reopened device.
    Close();
    status = Device().Open();
  }
  return false;
}

void CUsbPrinterPort::Close() {
  if (device_) device_->Close();
  UnbindPipe();
  open_ = false;
}

u32 CUsbPrinterPort::SetConfiguration() {
  const u32 status = Device().SetConfiguration();
  if (status != platform::kUsbOk) lastDriverError_ = status;
  return status;
}

u32 CUsbPrinterPort::BindOutPipe() {
  const u32 status = BindEndpoint(0, kUsbOutEndpoint);
  if (status != platform::kUsbOk) lastDriverError_ = status;
  return status;
}

u32 CUsbPrinterPort::BindEndpoint(u32 /*deviceNumber*/, u8 endpoint) {
  if (pipeBound_) return platform::kUsbOk;
  u8 info[16] = {};
  // The description goes to a local buffer first, so pipeInfo_ holds either a complete answer or
  // zeros.
  const u32 status = Device().DescribePipe(endpoint, info);
  if (status == platform::kUsbOk) {
    pipeBound_ = true;
    std::memcpy(pipeInfo_, info, sizeof pipeInfo_);
  } else {
    UnbindPipe();
  }
  return status;
}

void CUsbPrinterPort::UnbindPipe() {
  pipeBound_ = false;
  std::memset(pipeInfo_, 0, sizeof pipeInfo_);
}

void CUsbPrinterPort::Recover() {
  Device().ResetDevice();
  Device().CyclePort();
  platform::SleepMillis(timings_.recoveryPauseMs);
}

bool CUsbPrinterPort::ReadStatus(u8* buf, u32 len, u32* got) {
  if (len != 8) return true;
  // The caller's buffer is written only on success.
  u8 reply[8] = {};
  u32 n = 0;
  const u32 status = Device().ClassRequestIn(kUsbStatusRequest, reply, 8, &n, timings_.requestTimeoutMs);
  if (status == platform::kUsbOk) {
    std::memcpy(buf, reply, 8);
    if (got != nullptr) *got = 8;
    return true;
  }
  if (status == platform::kUsbNotOpen) {
    // Open returns at once while open_ is set, so the flag must be cleared first. The call still
    // reports failure; the reopened device serves the next request.
    open_ = false;
    Open();
  } else if (status == platform::kUsbDeviceRemoved) {
    Close();
    platform::SleepMillis(kRemovedPauseMs);
  }
  return false;
}

bool CUsbPrinterPort::ReadStatusBytes(u8 buf8[8]) { return ReadStatus(buf8, 8, nullptr); }

// True means busy, ask again. False means either ready or offline, and offline_ tells which. The
// offline tests come first, so a printer that is both offline and busy is not waited for.
bool CUsbPrinterPort::QueryBusy() {
  offline_ = false;
  u8 s[8] = {};
  if (!ReadStatusBytes(s)) {
    offline_ = true;
    return false;
  }
  if ((s[0] & 0x04) != 0 || (s[2] & 0x20) != 0) {
    offline_ = true;
  } else if ((s[1] & 0x40) != 0) {
    offline_ = true;
    lastSystemError_ = kOutOfPaperError;
  }
  if (offline_) {
    // Closing clears open_, which makes WriteChunk open the device again before it writes.
    Close();
    return false;
  }
  // Both bits must be set: 0x60 is busy, 0x20 or 0x40 alone is not.
  if ((s[0] & 0x60) == 0x60) return true;
  if ((s[3] & 0x04) != 0) {
    // The sleep is capped by the busy limit, so that one long pause does not far outlast a short
    // configured wait.
    platform::SleepMillis(std::min(kMomentBusyMs, timings_.busyWaitMs));
    return true;
  }
  return false;
}

// Sends one chunk whole or fails. The count in written is set only on success, so after a failure
// it is 0 even if some bytes went out.
bool CUsbPrinterPort::WriteChunk(const u8* data, u32 len, u32* written) {
  if (written != nullptr) *written = 0;
  if (data == nullptr || len > kUsbChunkBytes) return false;
  const u64 t = Now();
  while (QueryBusy()) {
    if (Now() - t >= timings_.busyWaitMs) return false;
    platform::SleepMillis(kBusyPollMs);
  }
  if (!open_ && !Open()) return false;
  // The deadline starts here, so time spent waiting for a busy printer or opening the device does
  // not shorten it.
  const u64 deadline = Now() + timings_.writeDeadlineMs;
  u32 notResponding = 0;
  u32 sent = 0;
  for (;;) {
    if (Now() > deadline) return false;
    u32 n = 0;
    const u32 status =
        Device().BulkWrite(kUsbOutEndpoint, data + sent, len - sent, &n, timings_.transferTimeoutMs);
    // The driver's count is capped at what was asked for, so len - sent cannot wrap below zero. If
    // 4 of 10 bytes go out, the next round sends 6 from data + 4; a reopen or recovery also
    // resumes there.
    sent += std::min(n, len - sent);
    if (status == platform::kUsbOk) {
      if (sent >= len) {
        if (written != nullptr) *written = sent;
        return true;
      }
      continue;
    }
    lastDriverError_ = status;
    if (status == platform::kUsbDeviceRemoved) {
      Close();
      if (!Open()) return false;
    } else if (status == platform::kUsbNotOpen) {
      open_ = false;
      if (!Open()) return false;
    } else if (status == platform::kUsbNotResponding) {
      // One recovery per chunk: the second such answer ends the write.
      if (++notResponding >= 2) return false;
      Recover();
    } else {
      // Time-outs end up here too, whereas the read paths poll again after them.
      return false;
    }
  }
}

// Decides for both read paths whether to poll again after a failed request. The caller owns the
// counter: with a limit of 2, the first and second "not responding" answers are recovered and the
// third ends the read.
bool CUsbPrinterPort::GoOnAfter(u32 status, u32* notResponding, u32 recoveries) {
  if (IsTransient(status)) return true;
  if (status == platform::kUsbDeviceRemoved) {
    Close();
    return Open();
  }
  if (status == platform::kUsbNotOpen) {
    open_ = false;
    return Open();
  }
  if (status == platform::kUsbNotResponding && ++*notResponding <= recoveries) {
    Recover();
    return true;
  }
  lastDriverError_ = status;
  return false;
}

void CUsbPrinterPort::Append(const u8* data, u32 n) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    buffer_.insert(buffer_.end(), data, data + n);
  }
  // Wakes WaitForBuffered, after the lock is released so that the woken thread can take it.
  changed_.notify_all();
}

u32 CUsbPrinterPort::WaitForBuffered(u32 ms) {
  std::unique_lock<std::mutex> lock(lock_);
  // A paused or ended reader ends the wait too, as no bytes would come from it. The result can
  // therefore be 0 before the time is up.
  changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !buffer_.empty() || ended_ || !runEvent_; });
  return static_cast<u32>(buffer_.size());
}

// Polls the device until len bytes are buffered, then takes them from the front of buffer_. The
// reader must be paused, because count is kept locally and would miss what the thread adds. At a
// time-out the bytes so far are still handed over, with a false result.
bool CUsbPrinterPort::ReadWithTimeout(u8* buf, u32 len, u32* got, u32 timeoutMs, bool dataRequest,
                                      u32 intervalMs) {
  if (got != nullptr) *got = 0;
  const u8 request = dataRequest ? kUsbDataRequest : kUsbStatusRequest;
  const u64 start = Now();
  u64 lastByte = start;
  u32 idle = 0;
  u32 notResponding = 0;
  u32 count = GetBufferedCount();
  // The smaller limit wins, so Drain can shorten a read but not lengthen it past the setting.
  const u32 idleLimit = idlePollLimit_ < timings_.idlePollLimit ? idlePollLimit_ : timings_.idlePollLimit;
  while (count < len) {
    // Every read ends: at its time-out, or after the idle-poll limit.
    if (Now() - start >= timeoutMs || idle > idleLimit) break;
    // Applies only once there is a byte. Bytes buffered before the call count as having arrived at
    // its start.
    if (intervalMs != 0 && count > 0 && Now() - lastByte >= intervalMs) break;
    u8 reply[8] = {};
    u32 n = 0;
    const u32 status = Device().ClassRequestIn(request, reply, 8, &n, timings_.requestTimeoutMs);
    if (status == platform::kUsbOk) {
      if (n == 0 || IsMarker(reply, n)) {
        ++idle;
        platform::SleepMillis(timings_.directPollPauseMs);
      } else {
        idle = 0;
        Append(reply, n);
        // A reply can overshoot: if 5 bytes are wanted and 8 arrive, 5 are taken and 3 stay for
        // the next read.
        count += n;
        lastByte = Now();
      }
    } else if (!GoOnAfter(status, &notResponding, kDirectRecoveries)) {
      // Bytes received so far stay in buffer_, and got remains 0.
      return false;
    }
  }
  const u32 n = static_cast<u32>(TakeBuffered(buf, len) != 0 ? std::min(count, len) : 0);
  if (got != nullptr) *got = n;
  return count >= len;
}

u32 CUsbPrinterPort::GetBufferedCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<u32>(buffer_.size());
}

// Returns 1 or 0, not a count; up to len bytes are taken, and the rest move to the front.
int CUsbPrinterPort::TakeBuffered(u8* buf, u32 len) {
  std::lock_guard<std::mutex> lock(lock_);
  const std::size_t n = std::min<std::size_t>(len, buffer_.size());
  if (n == 0 || buf == nullptr) return 0;
  std::memcpy(buf, buffer_.data(), n);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  return 1;
}

// With a live reader and bytes waiting, lets the thread run on until two successive counts agree,
// then pauses it and clears. The pause has to precede the clearing, or a reply still in flight
// would be appended afterwards. Otherwise it only clears.
void CUsbPrinterPort::Flush() {
  if (GetBufferedCount() > 0 && ReaderRunning()) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      runEvent_ = true;
    }
    changed_.notify_all();
    platform::SleepMillis(5);
    for (;;) {
      const u32 a = GetBufferedCount();
      std::this_thread::yield();
      if (GetBufferedCount() == a) break;
    }
    // The reader stops again, so that the exchanges that follow read alone.
    PauseReader();
  }
  std::lock_guard<std::mutex> lock(lock_);
  buffer_.clear();
}

// Reads and discards eight bytes at a time until a read comes up short. With idleLimit 0 the first
// empty answer ends a read, since the idle count of 1 is already above it.
void CUsbPrinterPort::Drain(u32 timeoutMs, u32 idleLimit) {
  const u32 saved = idlePollLimit_;
  idlePollLimit_ = idleLimit;
  for (;;) {
    u8 block[8];
    u32 got = 0;
    if (!ReadWithTimeout(block, 8, &got, timeoutMs, true) || got == 0) break;
  }
  idlePollLimit_ = saved;
  std::lock_guard<std::mutex> lock(lock_);
  buffer_.clear();
}

// Also true for a paused reader: the thread exists and waits.
bool CUsbPrinterPort::ReaderRunning() {
  std::lock_guard<std::mutex> lock(lock_);
  return reader_.joinable() && !ended_;
}

// True only when the loop left by itself; after StopReader the thread is joined and this is false.
bool CUsbPrinterPort::ReaderEnded() {
  std::lock_guard<std::mutex> lock(lock_);
  return reader_.joinable() && ended_;
}

// Resumes a paused reader or starts a new one; false only when the thread cannot be created.
bool CUsbPrinterPort::StartReader() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (reader_.joinable() && !ended_) {
      runEvent_ = true;
      changed_.notify_all();
      return true;
    }
  }
  // An ended thread is still joinable, and assigning a new one over it would terminate the
  // program.
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard<std::mutex> lock(lock_);
    ended_ = false;
    // StopReader leaves stop_ set, which would end the new thread at its first check. The flags
    // are set before the thread exists, so it sees them from the start.
    stop_ = false;
    runEvent_ = true;
    inRequest_ = false;
  }
  try {
    reader_ = std::thread([this] { ReaderThreadLoop(); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(lock_);
    runEvent_ = false;
    return false;
  }
  return true;
}

// On return no request of the reader is in flight and none will start until runEvent_ is set
// again, so the caller has the device to itself. The wait can last a whole request with its
// recovery.
void CUsbPrinterPort::PauseReader() {
  std::unique_lock<std::mutex> lock(lock_);
  runEvent_ = false;
  changed_.wait(lock, [this] { return !inRequest_; });
}

void CUsbPrinterPort::ReaderThreadLoop() {
  u32 recoveries = 0;
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return runEvent_ || stop_; });
    if (stop_) break;
    // Set under the same lock as the runEvent_ check, so PauseReader cannot slip in between and
    // miss a request about to start.
    inRequest_ = true;
    // Released for the request, so that others can take buffered bytes meanwhile, and because
    // Append locks the same non-recursive mutex.
    lock.unlock();

    u8 reply[8] = {};
    u32 n = 0;
    bool end = false;
    u32 pause = 0;
    const u32 status = Device().ClassRequestIn(kUsbDataRequest, reply, 8, &n, timings_.requestTimeoutMs);
    if (status == platform::kUsbOk) {
      if (n == 0 || IsMarker(reply, n)) {
        pause = timings_.readerPollPauseMs;
      } else {
        Append(reply, n);
      }
    } else {
      end = !GoOnAfter(status, &recoveries, kReaderRecoveries);
    }

    lock.lock();
    inRequest_ = false;
    changed_.notify_all();
    if (end) break;
    if (pause != 0) {
      // A pause that a stop or a PauseReader cuts short.
      changed_.wait_for(lock, std::chrono::milliseconds(pause), [this] { return stop_ || !runEvent_; });
    }
  }
  // The lock is held on either way out of the loop. Bytes already buffered stay available after
  // the end.
  ended_ = true;
  inRequest_ = false;
  changed_.notify_all();
}

CUsbPrinterPort& UsbPrinterPort() {
  // One port for the whole process, built at the first call; its destructor at exit stops the
  // reader.
  static CUsbPrinterPort port;
  return port;
}

bool OpenUsbPrinter() { return UsbPrinterPort().Open(); }

bool WriteUsbPrinter(const u8* buf, u32 len, u32* written) {
  u32 total = 0;
  bool ok = true;
  // Stops at the first chunk that fails. As that chunk reports 0, total counts complete chunks
  // only. A len of 0 succeeds without touching the device.
  for (u32 at = 0; at < len && ok; at += kUsbChunkBytes) {
    const u32 n = std::min(kUsbChunkBytes, len - at);
    u32 w = 0;
    ok = UsbPrinterPort().WriteChunk(buf + at, n, &w);
    total += w;
  }
  if (written != nullptr) *written = total;
  return ok;
}

bool ReadUsbPrinter(u8* buf, u32 len, u32* got, u32 timeoutMs, u32 intervalMs) {
  return UsbPrinterPort().ReadWithTimeout(buf, len, got, timeoutMs, true, intervalMs);
}

void FlushUsbPrinter() { UsbPrinterPort().Flush(); }

u32 GetUsbBufferedCount(bool* readerEnded) {
  const u32 n = UsbPrinterPort().GetBufferedCount();
  if (readerEnded != nullptr) *readerEnded = UsbPrinterPort().ReaderEnded();
  return n;
}

int TakeUsbBuffered(u8* buf, u32 len, bool* readerEnded) {
  const int took = UsbPrinterPort().TakeBuffered(buf, len);
  // readerEnded is left untouched when bytes were taken, so the caller must set it beforehand.
  if (took == 0 && readerEnded != nullptr) *readerEnded = UsbPrinterPort().ReaderEnded();
  return took;
}

bool StartUsbReader() { return UsbPrinterPort().StartReader(); }

void PauseUsbReader() { UsbPrinterPort().PauseReader(); }

void DrainUsbPrinter(u32 timeoutMs, u32 idleLimit) { UsbPrinterPort().Drain(timeoutMs, idleLimit); }
