#pragma once
// Waits that end when they should. A plain wait on Windows ends on the
// system's tick, 15.6 ms by default, which at 115200 baud is the time of 180
// characters; the program sleeps through echoes in slices of a few.

#include <windows.h>

#include <chrono>

namespace romsend {

// A waitable timer, of high resolution where the system has one (Windows 10
// since 1803); elsewhere the system's tick is made 1 ms for the process.
class PreciseTimer {
 public:
  PreciseTimer();
  ~PreciseTimer();
  PreciseTimer(const PreciseTimer&) = delete;
  PreciseTimer& operator=(const PreciseTimer&) = delete;

  // Returns once `wait` has passed, or very nearly: callers look at their
  // clock and sleep again for the rest.
  void sleepFor(std::chrono::nanoseconds wait);

 private:
  HANDLE timer_;
};

// The calling thread's timer.
PreciseTimer& threadTimer();

}  // namespace romsend
