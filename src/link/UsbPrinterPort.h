// CUsbPrinterPort: the printer on USB, one object for the process, and the
// functions through which the USB link (link/WinUSBInterface.h) uses it.
//
// Commands go to the bulk OUT endpoint 0x02 in chunks of at most 512
// bytes. The printer's data come back 8 bytes at a time through the class
// IN control request 0x81; a reply of exactly the 8 bytes "TAVIIVAT" means
// it has nothing to give. Its status comes through the class IN request
// 0x80 (8 bytes; s0..s3 are read):
//
//   byte  bits          meaning
//   s0    0x04          offline
//   s0    0x40 + 0x20   busy
//   s1    0x40          out of paper (offline; last error 28)
//   s2    0x20          offline
//   s3    0x04          busy for a moment (a pause, then busy)
//
// An offline printer closes the device; the next operation that needs it
// opens it again. Driver conditions (platform/UsbDevice.h) are handled per
// operation: a removed or closed device is reopened, a device that does not
// respond is reset and its port cycled (a limited number of times), time-outs
// and overruns are polled again, anything else fails and is kept as the last
// driver error.
//
// Receive buffer: bytes are appended at the end and taken from the front.
// A reader thread fills it while a packet is being received (its run event
// is set by StartReader and cleared by PauseReader); the command exchanges
// read the device directly. Only one of the two ever reads the device:
// PauseReader returns only once the reader has no request in flight, and
// Flush pauses the reader again when it is done, so the stream has one
// reader at any moment. Every access to the buffer holds the buffer lock,
// which is never held across a device call or a sleep. The reader thread
// ends at an unrecoverable driver error or when the object is destroyed,
// which joins it; a later StartReader makes a new one.
//
// Every wait is finite: each transfer has its own time-out, writes give up
// after WriteDeadlineMs and a busy printer after BusyWaitMs, direct reads
// after their time-out or IdlePollLimit idle polls. The time limits are
// settings (section [USB], keys as the fields of UsbTimings).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format/Types.h"
#include "platform/UsbDevice.h"

struct UsbTimings {
  u32 busyWaitMs = 10000;        // BusyWaitMs: a busy printer delays a write this long at most
  u32 writeDeadlineMs = 40000;   // WriteDeadlineMs: a chunk must be written within this
  u32 transferTimeoutMs = 5000;  // TransferTimeoutMs: each bulk transfer
  u32 requestTimeoutMs = 1000;   // RequestTimeoutMs: each control request
  u32 recoveryPauseMs = 200;     // RecoveryPauseMs: after a reset and port cycle
  u32 directPollPauseMs = 30;    // DirectPollPauseMs: after a "nothing" reply of a direct read
  u32 readerPollPauseMs = 5;     // ReaderPollPauseMs: after a "nothing" reply of the reader
  u32 packetSettleMs = 8;        // PacketSettleMs: a packet is whole when the count holds this long
  u32 purgeReadMs = 100;         // PurgeReadMs: each single-byte read of a purge
  u32 idlePollLimit = 1000;      // IdlePollLimit: "nothing" replies that end a direct read

  static UsbTimings FromSettings();
};

inline constexpr u8 kUsbOutEndpoint = 0x02;
inline constexpr u8 kUsbStatusRequest = 0x80;
inline constexpr u8 kUsbDataRequest = 0x81;
inline constexpr u32 kUsbChunkBytes = 512;
inline constexpr char kUsbNoDataMarker[] = "TAVIIVAT";
inline constexpr u32 kOutOfPaperError = 28;

class CUsbPrinterPort {
 public:
  CUsbPrinterPort();
  ~CUsbPrinterPort();
  CUsbPrinterPort(const CUsbPrinterPort&) = delete;
  CUsbPrinterPort& operator=(const CUsbPrinterPort&) = delete;

  bool Open();
  void Close();
  u32 SetConfiguration();
  u32 BindEndpoint(u32 deviceNumber, u8 endpoint);
  u32 BindOutPipe();
  void UnbindPipe();
  // len must be 8 (any other len returns true at once without a request).
  bool ReadStatus(u8* buf, u32 len, u32* got);
  bool ReadStatusBytes(u8 buf8[8]);
  bool QueryBusy();
  bool WriteChunk(const u8* data, u32 len, u32* written);
  // Reads len bytes (data request 0x81, else 0x80) through the buffer. With
  // intervalMs nonzero the read also ends once bytes have come and no new
  // one came for intervalMs. got: the bytes moved to buf (all when true).
  bool ReadWithTimeout(u8* buf, u32 len, u32* got, u32 timeoutMs, bool dataRequest, u32 intervalMs = 0);
  u32 GetBufferedCount();
  // The buffered count once it is not 0, the reader has ended or paused, or
  // ms have passed.
  u32 WaitForBuffered(u32 ms);
  int TakeBuffered(u8* buf, u32 len);
  void Flush();
  void Drain(u32 timeoutMs, u32 idleLimit);
  void ReaderThreadLoop();
  u32 GetLastDriverError() const { return lastDriverError_.load(); }

  bool StartReader();
  void PauseReader();
  bool ReaderEnded();
  bool ReaderRunning();

  bool IsOpen() const { return open_.load(); }
  bool IsOffline() const { return offline_.load(); }
  u32 LastSystemError() const { return lastSystemError_.load(); }
  const u8* PipeInformation() const { return pipeInfo_; }
  const UsbTimings& Timings() const { return timings_; }
  void SetTimings(const UsbTimings& timings) { timings_ = timings; }
  // Stops the reader, closes the device and puts another in its place (a
  // null one is made by platform::MakeUsbDevice when next needed); the
  // buffer is emptied and the last driver error cleared.
  void ReplaceDevice(std::unique_ptr<platform::UsbDevice> device);

 private:
  platform::UsbDevice& Device();
  void Append(const u8* data, u32 n);
  void Recover();
  // After a failed data request: true to poll again (a time-out or overrun,
  // a reopened device, a recovery while *notResponding stays within
  // recoveries), false to give up (the status kept as last driver error).
  bool GoOnAfter(u32 status, u32* notResponding, u32 recoveries);
  void StopReader();

  std::vector<u8> buffer_;               // receive buffer, 10,240 bytes reserved
  std::atomic<bool> offline_{false};     // the last status said offline
  std::atomic<bool> open_{false};        // open, configured, OUT pipe bound
  std::unique_ptr<platform::UsbDevice> device_;
  bool pipeBound_ = false;
  u8 pipeInfo_[16] = {};                 // description of the bound pipe
  std::atomic<u32> lastDriverError_{0};  // 33: no device list
  std::atomic<u32> lastSystemError_{0};  // 28 after an out-of-paper status
  u32 idlePollLimit_ = 1000;
  UsbTimings timings_;

  std::mutex lock_;                      // the buffer lock (and the reader's flags)
  std::condition_variable changed_;
  bool runEvent_ = false;                // the reader polls while set
  bool stop_ = false;                    // the reader ends when it finds it set
  bool inRequest_ = false;               // the reader has a request in flight
  bool ended_ = false;                   // the reader thread has ended
  std::thread reader_;
};

// The process-wide port object.
CUsbPrinterPort& UsbPrinterPort();

bool OpenUsbPrinter();
bool WriteUsbPrinter(const u8* buf, u32 len, u32* written);
bool ReadUsbPrinter(u8* buf, u32 len, u32* got, u32 timeoutMs, u32 intervalMs = 0);
void FlushUsbPrinter();
u32 GetUsbBufferedCount(bool* readerEnded);
int TakeUsbBuffered(u8* buf, u32 len, bool* readerEnded);
bool StartUsbReader();
void PauseUsbReader();
void DrainUsbPrinter(u32 timeoutMs, u32 idleLimit);
