#include <emscripten/emscripten.h>

#include <chrono>

#include "platform/clock.h"

namespace romsend {

// Every wait gives the browser back its thread: the page, the Stop button
// and the serial port's reader all run on it while the program waits.
void MonotonicClock::sleepUntil(Duration t) {
  for (Duration left = t - now(); left > Duration::zero(); left = t - now()) {
    emscripten_sleep(
        static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }
}

}  // namespace romsend
