#include "platform/LiveTemporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr int kSlots = 16;
constexpr std::size_t kPathMax = 4096;

// A slot is free, being filled or cleared (busy), or holds a path (live).
enum SlotState : int { kFree = 0, kBusy = 1, kLive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  int dirFd = AT_FDCWD;  // path is relative to it
  int removeFlags = 0;   // AT_REMOVEDIR for a directory
  char path[kPathMax];
};

Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int Register(int dirFd, const char* path, int removeFlags = 0) {
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    g_slots[i].dirFd = dirFd;
    g_slots[i].removeFlags = removeFlags;
    std::memcpy(g_slots[i].path, path, length + 1);
    g_slots[i].state.store(kLive);
    return i;
  }
  return -1;
}

// Random characters for the "XXXXXX" of a temporary's name; the exclusive
// create makes a collision harmless (another name is tried), the randomness
// only makes one unlikely.
void FillRandomName(char* x) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned long long> counter{0};
  unsigned long long bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 32);
  }
  bits += 0x9E3779B97F4A7C15ULL * (counter.fetch_add(1) + 1);
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9ULL;
  bits ^= bits >> 29;
  for (int i = 0; i < 6; ++i) {
    x[i] = kAlphabet[bits % (sizeof kAlphabet - 1)];
    bits /= sizeof kAlphabet - 1;
  }
}

// The termination signals held off while a temporary is made and
// registered, so that no signal finds it made but not yet registered.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

int RegisterLiveTemporary(const std::string& path) { return Register(AT_FDCWD, path.c_str()); }

int RegisterLiveDirectory(const std::string& path) { return Register(AT_FDCWD, path.c_str(), AT_REMOVEDIR); }

int CreateLiveTemporary(char* pattern, int flags, int* slot) {
  SignalsHeld held;
  const int fd = ::mkostemp(pattern, flags);
  const int error = errno;
  *slot = fd >= 0 ? Register(AT_FDCWD, pattern) : -1;
  errno = error;
  return fd;
}

int CreateLiveTemporaryAt(int dirFd, char* name, int flags, int* slot) {
  *slot = -1;
  const std::size_t length = std::strlen(name);
  if (length < 6 || std::strcmp(name + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    FillRandomName(name + length - 6);
    const int fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    const int error = errno;
    if (fd >= 0) *slot = Register(dirFd, name);
    errno = error;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int CreateLiveDirectory(char* pattern, int* slot) {
  SignalsHeld held;
  const bool made = ::mkdtemp(pattern) != nullptr;
  const int error = errno;
  *slot = made ? Register(AT_FDCWD, pattern, AT_REMOVEDIR) : -1;
  errno = error;
  return made ? 0 : -1;
}

void ReleaseLiveTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(kFree);
}

void RemoveLiveTemporaries() {
  for (const int pass : {0, AT_REMOVEDIR}) {
    for (Slot& slot : g_slots) {
      // Only a live slot of this pass is claimed (a slot's flags are set
      // before it turns live).
      if (slot.state.load() != kLive || slot.removeFlags != pass) continue;
      int expected = kLive;
      if (!slot.state.compare_exchange_strong(expected, kBusy)) continue;
      ::unlinkat(slot.dirFd, slot.path, slot.removeFlags);
      slot.state.store(kFree);
    }
  }
}

}  // namespace platform
