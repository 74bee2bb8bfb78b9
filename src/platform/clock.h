#pragma once
// Every wait of the program goes through this clock, so that tests can run
// whole conversations, time-outs included, on virtual time.

#include <chrono>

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
class VirtualClock final : public Clock {
 public:
  Duration now() override { return now_; }
  void sleepUntil(Duration t) override {
    if (t > now_) now_ = t;
  }

 private:
  Duration now_{0};
};

}  // namespace romsend
