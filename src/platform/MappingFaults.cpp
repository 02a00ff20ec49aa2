/*
 * Lets a process survive reading a mapped file that was cut short: a SIGBUS inside a registered
 * range puts zero pages there and counts the fault. The first registered range installs the
 * handler and the last one removed restores the previous action. Since the zeros look like data,
 * InputWatch compares the fault count and the file identities with those it recorded, to tell
 * whether the input can still be believed.
 */
#include "platform/MappingFaults.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// A begin of 0 marks a free entry, which the handler skips.
struct GuardedRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> writable{false};
};

constexpr int kMaxRanges = 8;
GuardedRange g_Ranges[kMaxRanges];
std::atomic<std::uint64_t> g_Faults{0};
int g_Registered = 0;  // ranges in the table (changed outside the handler only)
std::atomic<std::uintptr_t> g_PageSize{4096};  // taken at registration: the handler calls nothing it need not
struct sigaction g_Previous;
std::function<void()> g_MappedObserver;  // tests only

void PassOn(int signal, siginfo_t* info, void* context) {
  // SA_SIGINFO tells which of the two handler forms the previous action holds.
  if ((g_Previous.sa_flags & SA_SIGINFO) != 0 && g_Previous.sa_sigaction != nullptr) {
    g_Previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_Previous.sa_handler != SIG_DFL && g_Previous.sa_handler != SIG_IGN && g_Previous.sa_handler != nullptr) {
    g_Previous.sa_handler(signal);
    return;
  }
  // The default action: returning re-runs the faulting access, which then
  // ends the process as it would have without this handler.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr);
  const std::uintptr_t page = g_PageSize.load();
  for (GuardedRange& range : g_Ranges) {
    const std::uintptr_t begin = range.begin.load();
    const std::size_t length = range.length.load();
    // Subtracting avoids the overflow that begin + length could have in a comparison.
    if (begin == 0 || address < begin || address - begin >= length) continue;
    // Zero pages from the faulting one to the end of the mapping: every
    // later read there finds them instead of faulting page by page.
    const std::uintptr_t from = address & ~(page - 1);
    // With 4096-byte pages, a mapping at 0x10000 of length 0x5000 and a fault at 0x12345, from is
    // 0x12000 and span is 0x3000.
    const std::size_t span = begin + length - from;
    const int protection = range.writable.load() ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // MAP_FIXED replaces the pages in place, so the faulting access succeeds when it is run again
    // on return. Later writes there stay in private memory and do not reach the file.
    void* zeros = mmap(reinterpret_cast<void*>(from), span, protection,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    g_Faults.fetch_add(1);
    return;
  }
  PassOn(signal, info, context);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = &OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_Previous);
}

void Restore() { sigaction(SIGBUS, &g_Previous, nullptr); }

}  // namespace

void RegisterMapping(void* begin, std::size_t length, bool writable) {
  if (begin == nullptr || length == 0) return;
  for (GuardedRange& range : g_Ranges) {
    if (range.begin.load() != 0) continue;
    range.length.store(length);
    range.writable.store(writable);
    // begin is stored last: once the handler sees it, length and writable are already set.
    range.begin.store(reinterpret_cast<std::uintptr_t>(begin));
    if (g_Registered++ == 0) {
      // The page size must be known before the handler that uses it is installed.
      g_PageSize.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
      Install();
    }
    if (g_MappedObserver) g_MappedObserver();
    return;
  }
}

void UnregisterMapping(void* begin) {
  if (begin == nullptr) return;
  for (GuardedRange& range : g_Ranges) {
    // begin must be the registered start, not an address inside the range. An unknown one changes
    // nothing, so the count stays balanced.
    if (range.begin.load() != reinterpret_cast<std::uintptr_t>(begin)) continue;
    range.begin.store(0);
    range.length.store(0);
    if (--g_Registered == 0) Restore();
    return;
  }
}

std::uint64_t MappingFaultCount() { return g_Faults.load(); }

void SetMappedObserverForTests(std::function<void()> observer) { g_MappedObserver = std::move(observer); }

// Faults are counted from here on, so the watch has to exist before the input is read.
InputWatch::InputWatch() : faults_(MappingFaultCount()) {}

void InputWatch::Watch(const std::string& path) {
  if (count_ == kMaxEntries || path.empty()) return;
  for (int i = 0; i < count_; ++i) {
    // A path watched twice keeps its first identity, so a change between the two calls still
    // shows.
    if (entries_[i].path == path) return;
  }
  Entry& entry = entries_[count_++];
  entry.path = path;
  // Absence is recorded too: a file that appears later counts as changed.
  entry.present = IdentityOfPath(path, &entry.identity);
}

std::string InputWatch::Changed() const {
  // The fault count covers the whole process and names no file, so the first watched path stands
  // for it. With no path the answer is "?", because an empty string means unchanged.
  if (MappingFaultCount() != faults_) return count_ > 0 ? entries_[0].path : std::string("?");
  for (int i = 0; i < count_; ++i) {
    FileIdentity now;
    const bool present = IdentityOfPath(entries_[i].path, &now);
    if (present != entries_[i].present || (present && !(now == entries_[i].identity))) return entries_[i].path;
  }
  return std::string();
}

bool InputWatch::Unchanged() const { return Changed().empty(); }

}  // namespace platform
