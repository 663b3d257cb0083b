// The clock of token lifetimes and sign-in deadlines: time since boot,
// suspended time included (CLOCK_BOOTTIME). A laptop that sleeps through a
// token's expiry finds it expired on waking; a monotonic clock that stops
// during suspend would still call it valid.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace vimra::auth {

struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};

using Instant = BootClock::time_point;

// The longest lifetime taken from a token answer; an `expires_in` beyond it
// (or beyond what the clock can hold) is cut to it.
inline constexpr std::chrono::seconds kLongestTokenLife = std::chrono::hours(24);

// `from` plus `seconds`, with the lifetime clamped to kLongestTokenLife.
inline Instant expiry_after(Instant from, uint64_t seconds) {
  uint64_t capped = seconds < static_cast<uint64_t>(kLongestTokenLife.count()) ? seconds
                                                                               : kLongestTokenLife.count();
  return from + std::chrono::seconds(static_cast<int64_t>(capped));
}

}  // namespace vimra::auth
