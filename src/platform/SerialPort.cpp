// Serial ports and pseudo-terminals over termios (SerialPort.h).
#include "platform/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"

namespace platform {
namespace {

struct SpeedEntry {
  std::uint32_t baud;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
    {230400, B230400},
};

bool SpeedCode(std::uint32_t baud, speed_t* code) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.baud == baud) {
      *code = e.code;
      return true;
    }
  }
  return false;
}

std::uint32_t SpeedBaud(speed_t code) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.code == code) return e.baud;
  }
  return 0;
}

// Milliseconds left until deadline (0 when it has passed).
int Remaining(std::uint64_t deadline) {
  const std::uint64_t now = MonotonicMillis();
  if (now >= deadline) return 0;
  const std::uint64_t left = deadline - now;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Waits for events on fd up to waitMs; true when one came.
bool WaitFor(int fd, short events, int waitMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, waitMs);
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const void* data, std::size_t length, std::uint32_t timeoutMs) {
  if (fd < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  const std::uint64_t deadline = MonotonicMillis() + timeoutMs;
  while (done < length) {
    const ssize_t w = ::write(fd, p + done, length - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const int left = Remaining(deadline);
    if (left == 0) return false;
    WaitFor(fd, POLLOUT, left);
  }
  return true;
}

std::size_t ReadSome(int fd, void* data, std::size_t length, std::uint32_t timeoutMs,
                     std::uint32_t intervalMs) {
  if (fd < 0) return 0;
  auto* p = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  const std::uint64_t deadline = MonotonicMillis() + timeoutMs;
  while (done < length) {
    const ssize_t r = ::read(fd, p + done, length - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    const int e = r < 0 ? errno : 0;
    if (r < 0 && e != EAGAIN && e != EWOULDBLOCK && e != EINTR && e != EIO) break;
    // End of file or EIO: the other side of a pseudo-terminal is not open.
    const bool gone = r == 0 || e == EIO;
    int wait = Remaining(deadline);
    if (done > 0 && intervalMs != 0 && static_cast<std::uint32_t>(wait) > intervalMs) {
      wait = static_cast<int>(intervalMs);
    }
    if (wait == 0) break;
    if (!WaitFor(fd, POLLIN, wait)) {
      // Silence: the interval (after a byte) or the whole time-out ended.
      if (done > 0 && intervalMs != 0) break;
      if (Remaining(deadline) == 0) break;
    } else if (gone) {
      // The other side is gone (a pseudo-terminal without its slave): poll
      // reports it at once, so wait out the time in small steps.
      SleepMillis(1);
    }
  }
  return done;
}

}  // namespace

// ---------------------------------------------------------------- SerialPort

SerialPort::~SerialPort() { Close(0); }

bool SerialPort::Open(const std::string& path, std::uint32_t baud, int* errorCode) {
  int dummy = 0;
  int& err = errorCode != nullptr ? *errorCode : dummy;
  Close(0);
  speed_t code = 0;
  if (!SpeedCode(baud, &code)) {
    err = EINVAL;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  auto fail = [&](int e) {
    err = e;
    ::close(fd);
    return false;
  };
  if (!::isatty(fd)) return fail(ENOTTY);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return fail(errno);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0) return fail(EINVAL);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail(errno);
  // Modem lines: RTS on, DTR off. A pseudo-terminal has none, so a refusal
  // here is not a failure.
  int rts = TIOCM_RTS;
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIS, &rts);
  (void)::ioctl(fd, TIOCMBIC, &dtr);
  if (::tcflush(fd, TCIOFLUSH) != 0) return fail(errno);
  fd_ = fd;
  path_ = path;
  return true;
}

void SerialPort::Close(std::uint32_t drainTimeoutMs) {
  if (fd_ < 0) return;
  // Let queued output go out, but never wait without limit (tcdrain would
  // wait for a peer that does not read).
  const std::uint64_t deadline = MonotonicMillis() + drainTimeoutMs;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (Remaining(deadline) == 0) break;
    SleepMillis(1);
  }
  ::close(fd_);  // releases the lock too
  fd_ = -1;
  path_.clear();
}

bool SerialPort::Write(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  return WriteAll(fd_, data, length, timeoutMs);
}

bool SerialPort::Read(void* data, std::size_t length, std::uint32_t timeoutMs,
                      std::uint32_t intervalMs, std::size_t* count) {
  const std::size_t n = ReadSome(fd_, data, length, timeoutMs, intervalMs);
  if (count != nullptr) *count = n;
  return fd_ >= 0 && n == length;
}

long SerialPort::InputCount() const {
  if (fd_ < 0) return -1;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

SerialPort::InputWait SerialPort::WaitForInput(std::uint32_t timeoutMs) const {
  if (fd_ < 0) return InputWait::kFailed;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return InputWait::kFailed;
  if (r == 0) return InputWait::kTimedOut;
  if (InputCount() > 0) return InputWait::kReady;
  if ((p.revents & (POLLHUP | POLLERR)) != 0) return InputWait::kHungUp;
  if ((p.revents & POLLNVAL) != 0) return InputWait::kFailed;
  // Readable with nothing queued and no hang-up: the bytes went to another
  // reader. Wait out a short while so that a caller's loop does not spin.
  SleepMillis(timeoutMs < 10 ? timeoutMs : 10);
  return InputWait::kTimedOut;
}

bool SerialPort::Purge() { return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0; }

// ------------------------------------------------------------ PseudoTerminal

PseudoTerminal::~PseudoTerminal() { Close(); }

bool PseudoTerminal::Open(int* errorCode) {
  int dummy = 0;
  int& err = errorCode != nullptr ? *errorCode : dummy;
  Close();
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  char name[256];
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    err = errno;
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    err = errno;
    ::close(fd);
    return false;
  }
  // Until a port sets its own modes, the line is made raw, so that nothing
  // written before the first open is echoed or translated.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave >= 0) {
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
  }
  fd_ = fd;
  slaveName_ = name;
  return true;
}

void PseudoTerminal::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  slaveName_.clear();
}

bool PseudoTerminal::Write(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  return WriteAll(fd_, data, length, timeoutMs);
}

std::size_t PseudoTerminal::Read(void* data, std::size_t length, std::uint32_t timeoutMs,
                                 std::uint32_t intervalMs) {
  return ReadSome(fd_, data, length, timeoutMs, intervalMs);
}

std::uint32_t PseudoTerminal::LineSpeed() const {
  if (fd_ < 0) return 0;
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return 0;
  return SpeedBaud(::cfgetospeed(&t));
}

void PseudoTerminal::DropInput() {
  if (fd_ < 0) return;
  unsigned char buf[512];
  while (::read(fd_, buf, sizeof buf) > 0) {
  }
}

}  // namespace platform
