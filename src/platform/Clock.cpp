/*
 * Reads wall-clock time through one process-wide hook, falling back to the system clock when the
 * hook is empty. Local time follows the hook, while time-outs and sleeps bypass it, so pinning the
 * time does not freeze them.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace platform {
namespace {
NowHook& TheHook() {
  static NowHook hook;
  return hook;
}
}  // namespace

std::int64_t NowUnixSeconds() {
  if (TheHook()) return TheHook()();
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::tm LocalNow() { return LocalTimeOf(NowUnixSeconds()); }

std::tm LocalTimeOf(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

NowHook SetNowHook(NowHook hook) {
  NowHook previous = std::move(TheHook());
  // Assigned even when hook is empty, because a moved-from function has no specified state.
  TheHook() = std::move(hook);
  return previous;
}

std::uint64_t MonotonicMillis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMillis(std::uint32_t millis) {
  std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

}  // namespace platform
