#pragma once
// Every wait of the program goes through this clock, so that tests can run
// whole conversations, time-outs included, on virtual time.

#include <chrono>
#include <stdexcept>
#include <string>

namespace romsend {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;  // since the clock's origin
  virtual ~Clock() = default;
  virtual Duration now() = 0;
  // Returns once now() >= t (at once when t has passed).
  virtual void sleepUntil(Duration t) = 0;
};

// The monotonic clock, with its origin at construction (the program's start).
class MonotonicClock final : public Clock {
 public:
  MonotonicClock();
  Duration now() override;
  void sleepUntil(Duration t) override;

 private:
  std::chrono::steady_clock::time_point origin_;
};

// Time that moves only when somebody waits: sleepUntil jumps to t. A
// three-second time-out takes no real time at all.
//
// A wait that never makes progress would spin for ever on a clock that
// never moves by itself: after stuckWaits waits (or stuckLooks looks at the
// time) in a row that leave the time where it was, the clock throws
// StuckWait instead, so that a test fails at once with the reason.
class VirtualClock final : public Clock {
 public:
  static constexpr long stuckWaits = 10'000;
  static constexpr long stuckLooks = 10'000'000;

  struct StuckWait : std::logic_error {
    using std::logic_error::logic_error;
  };

  Duration now() override {
    if (++looksInPlace_ >= stuckLooks) {
      throw StuckWait("VirtualClock: the time was read " + std::to_string(stuckLooks) +
                      " times in a row and never moved: a wait that makes no progress");
    }
    return now_;
  }
  void sleepUntil(Duration t) override {
    if (t > now_) {
      now_ = t;
      waitsInPlace_ = looksInPlace_ = 0;
    } else if (++waitsInPlace_ >= stuckWaits) {
      throw StuckWait("VirtualClock: " + std::to_string(stuckWaits) +
                      " waits in a row ended where they began: a wait that makes no progress");
    }
  }

 private:
  Duration now_{0};
  long waitsInPlace_ = 0;
  long looksInPlace_ = 0;
};

}  // namespace romsend
