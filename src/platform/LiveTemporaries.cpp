#include "platform/LiveTemporaries.h"

#include <signal.h>
#include <stdlib.h>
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
  char path[kPathMax];
};

Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int RegisterLiveTemporary(const std::string& path) {
  if (path.empty() || path.size() >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kLive);
    return i;
  }
  return -1;
}

int CreateLiveTemporary(char* pattern, int flags, int* slot) {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);
  const int fd = ::mkostemp(pattern, flags);
  const int error = errno;
  *slot = fd >= 0 ? RegisterLiveTemporary(pattern) : -1;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

int CreateLiveDirectory(char* pattern, int* slot) {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);
  const bool made = ::mkdtemp(pattern) != nullptr;
  const int error = errno;
  *slot = made ? RegisterLiveTemporary(pattern) : -1;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return made ? 0 : -1;
}

void ReleaseLiveTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(kFree);
}

void RemoveLiveTemporaries() {
  const int saved = errno;
  // Files first; a directory (unlink gives EISDIR) stays live for the second
  // pass, when the files registered in it are gone.
  for (Slot& slot : g_slots) {
    int expected = kLive;
    if (slot.state.compare_exchange_strong(expected, kBusy)) {
      const bool directory = ::unlink(slot.path) != 0 && errno == EISDIR;
      slot.state.store(directory ? kLive : kFree);
    }
  }
  for (Slot& slot : g_slots) {
    int expected = kLive;
    if (slot.state.compare_exchange_strong(expected, kBusy)) {
      ::rmdir(slot.path);
      slot.state.store(kFree);
    }
  }
  errno = saved;
}

}  // namespace platform
