#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace romsend {

void MonotonicClock::sleepUntil(Duration t) {
  for (Duration left = t - now(); left > Duration::zero(); left = t - now()) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec request{static_cast<time_t>(seconds.count()),
                     static_cast<long>((left - seconds).count())};
    nanosleep(&request, nullptr);  // EINTR: look at the time again
  }
}

}  // namespace romsend
