// Serial ports over termios, and the pseudo-terminals that stand in for a
// printer's cable in tests and tools.
//
// SerialPort is the one user of termios in the library. A port is a device
// path (/dev/ttyS0, /dev/ttyUSB0, a pseudo-terminal's slave name); names have
// no length limit here. Exclusive use is an advisory lock (flock) taken when
// the port opens: a second SerialPort on the same device is refused. The
// line is raw 8N1 at the requested speed; the modem lines are asked for RTS
// on and DTR off, which a pseudo-terminal refuses, so that step is
// best-effort.
//
// Every read and write is bounded by the caller's time-out on the monotonic
// clock; nothing blocks without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device for reading and writing (no controlling terminal,
  // non-blocking), locks it, sets raw 8N1 at baud, RTS on and DTR off, and
  // drops both queues. False with *errorCode (errno, or EINVAL for a speed
  // termios does not know) when a step fails; the device is then released.
  bool Open(const std::string& path, std::uint32_t baud, int* errorCode);

  // Waits up to drainTimeoutMs for queued output to go out, then releases
  // the device and its lock. Harmless when closed.
  void Close(std::uint32_t drainTimeoutMs);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Writes all length bytes within timeoutMs; false when not all went out.
  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs);

  // Reads up to length bytes. Ends when length bytes came, when timeoutMs
  // passed since the call began, or, with intervalMs nonzero, when intervalMs
  // passed after a byte without a new one. *count (when given) receives the
  // number read. True only when length bytes were read.
  bool Read(void* data, std::size_t length, std::uint32_t timeoutMs, std::uint32_t intervalMs,
            std::size_t* count);

  // Bytes waiting in the input queue, or -1 when the query fails.
  long InputCount() const;

  // Waits up to timeoutMs for input. kHungUp: nothing is waiting and the
  // line was hung up (the far side of a pseudo-terminal closed), so no more
  // input will come; kFailed: the port is closed or the wait failed.
  enum class InputWait { kReady, kTimedOut, kHungUp, kFailed };
  InputWait WaitForInput(std::uint32_t timeoutMs) const;

  // Drops pending input and output.
  bool Purge();

 private:
  int fd_ = -1;
  std::string path_;
};

// The master side of a pseudo-terminal. The slave's name is a port name for
// SerialPort; the master reads what the port writes and the reverse, and can
// see the line speed that the port's side set.
class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Open(int* errorCode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& SlaveName() const { return slaveName_; }

  // As SerialPort::Read and Write, on the master side.
  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs);
  std::size_t Read(void* data, std::size_t length, std::uint32_t timeoutMs,
                   std::uint32_t intervalMs);

  // The output speed of the line in bits per second (0 when unknown).
  std::uint32_t LineSpeed() const;

  // Drops what the slave side wrote and the master has not read.
  void DropInput();

 private:
  int fd_ = -1;
  std::string slaveName_;
};

}  // namespace platform
