#include "platform/clock.h"
#include "platform/windows/precise_timer.h"

namespace romsend {

void MonotonicClock::sleepUntil(Duration t) {
  PreciseTimer& timer = threadTimer();
  for (Duration left = t - now(); left > Duration::zero(); left = t - now()) timer.sleepFor(left);
}

}  // namespace romsend
