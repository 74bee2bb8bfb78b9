#include "platform/clock.h"
#include "platform/windows/precise_timer.h"

namespace romsend {

// steady_clock reads the performance counter here (through the threads
// library's CLOCK_MONOTONIC): a microsecond or finer.
MonotonicClock::MonotonicClock() : origin_(std::chrono::steady_clock::now()) {}

Clock::Duration MonotonicClock::now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - origin_);
}

void MonotonicClock::sleepUntil(Duration t) {
  PreciseTimer& timer = threadTimer();
  for (Duration left = t - now(); left > Duration::zero(); left = t - now()) timer.sleepFor(left);
}

}  // namespace romsend
