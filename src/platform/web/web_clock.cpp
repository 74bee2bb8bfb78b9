#include <emscripten/emscripten.h>

#include <chrono>

#include "platform/clock.h"

namespace romsend {

// steady_clock reads performance.now() here: a microsecond or so, as the
// browser allows.
MonotonicClock::MonotonicClock() : origin_(std::chrono::steady_clock::now()) {}

Clock::Duration MonotonicClock::now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - origin_);
}

// Every wait gives the browser back its thread: the page, the Stop button
// and the serial port's reader all run on it while the program waits.
void MonotonicClock::sleepUntil(Duration t) {
  for (Duration left = t - now(); left > Duration::zero(); left = t - now()) {
    emscripten_sleep(static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }
}

}  // namespace romsend
