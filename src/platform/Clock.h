// The library's clock.
//
// "Now" comes from one hook so that tests can pin it: NowUnixSeconds is the
// wall-clock time as seconds since 1970 (UTC), and LocalNow breaks it down in
// the machine's local time zone (tests pin TZ). Time-outs use the monotonic
// clock through MonotonicMillis and Sleep.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

using NowHook = std::function<std::int64_t()>;

// Seconds since 1970-01-01 00:00:00 UTC, from the hook when one is set.
std::int64_t NowUnixSeconds();

// The local broken-down time of NowUnixSeconds (the C library's localtime).
std::tm LocalNow();
// The local broken-down time of any count of seconds since 1970 (UTC).
std::tm LocalTimeOf(std::int64_t unixSeconds);

// Installs a hook for NowUnixSeconds; an empty function restores the real
// clock. Returns the previous hook.
NowHook SetNowHook(NowHook hook);

// Milliseconds of a monotonic clock, for time-outs.
std::uint64_t MonotonicMillis();

// Sleeps the calling thread.
void SleepMillis(std::uint32_t millis);

}  // namespace platform
