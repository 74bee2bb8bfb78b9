#include "platform/clock.h"

namespace romsend {

// steady_clock is the system's monotonic clock: CLOCK_MONOTONIC on POSIX,
// the performance counter on Windows (through the threads library's
// CLOCK_MONOTONIC), performance.now() in the browser; a microsecond or
// finer. How a system sleeps is its own (posix/, windows/, web/).
MonotonicClock::MonotonicClock() : origin_(std::chrono::steady_clock::now()) {}

Clock::Duration MonotonicClock::now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - origin_);
}

}  // namespace romsend
