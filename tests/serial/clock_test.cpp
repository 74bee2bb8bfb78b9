// Tick arithmetic and pauses on the PC clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pass_through_device.h"
#include "scripted_serial_device.h"
#include "serial/serial_port.h"
#include "serial_fixture.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::insideTick;

TEST(Ticks, BoundariesAreExactAndConsistent) {
  for (std::int64_t n :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{17}, std::int64_t{18},
        std::int64_t{54}, std::int64_t{1000}, std::int64_t{298294}, std::int64_t{298295},
        std::int64_t{298296}, std::int64_t{1573040}, std::int64_t{3'000'000'000}}) {
    EXPECT_EQ(tickAt(tickStart(n)), n) << n;
    if (n > 0) {
      EXPECT_EQ(tickAt(tickStart(n) - 1ns), n - 1) << n;
    }
  }
  for (std::int64_t n = 0; n < 5000; ++n) {
    ASSERT_EQ(tickAt(tickStart(n)), n);
    ASSERT_LT(tickStart(n), tickStart(n + 1));
  }
}

TEST(Ticks, RunAtThePcClockRate) {
  EXPECT_EQ(tickStart(0), 0ns);
  EXPECT_EQ(tickStart(1), 54925494ns);  // 1/18.20648193359375 s, rounded up
  EXPECT_EQ(tickAt(1s), 18);
  EXPECT_EQ(tickAt(100s), 1820);
  // 298295 ticks take exactly 16384 s, the clock does not drift.
  EXPECT_EQ(tickStart(298295), std::chrono::seconds(16384));
  EXPECT_EQ(tickStart(2 * 298295), std::chrono::seconds(2 * 16384));
  EXPECT_EQ(tickAt(std::chrono::seconds(16384) - 1ns), 298294);
}

TEST(Pause, RoundsSecondsToTicks) {
  struct Case {
    double seconds;
    std::int64_t ticks;
  };
  const Case cases[] = {
      {0, 0},  {0.02, 0}, {0.03, 1},        {0.08, 1}, {0.16, 3},
      {1, 18}, {3, 55},   {86400, 1573040}, {-1, 0},   {1e12, 1573040},
  };
  for (const auto& c : cases) EXPECT_EQ(pauseTicks(c.seconds), c.ticks) << c.seconds;
}

TEST(Pause, WaitsUntilTheNthTickBoundaryAfterTheCall) {
  VirtualClock clock;
  testing::AbsentSerialDevice device;
  SerialPort port(device, clock);

  clock.sleepUntil(insideTick(5));
  port.pause(0.16);
  EXPECT_EQ(clock.now(), tickStart(8));  // 2.5 periods from inside tick 5
  port.pause(0.08);
  EXPECT_EQ(clock.now(), tickStart(9));  // a whole period from a boundary
  clock.sleepUntil(tickStart(9) + 1ns);
  port.pause(0);
  EXPECT_EQ(clock.now(), tickStart(9) + 1ns);
  port.pause(0.02);  // rounds to no tick at all
  EXPECT_EQ(clock.now(), tickStart(9) + 1ns);
}

// A wait that never makes progress fails its test at once instead of
// spinning until ctest's time-out.
TEST(VirtualClockGuard, WaitsThatNeverMoveTheTimeFailAtOnce) {
  VirtualClock clock;
  clock.sleepUntil(5ms);
  for (long i = 1; i < VirtualClock::stuckWaits; ++i) clock.sleepUntil(4ms);
  clock.sleepUntil(6ms);  // time moved: the count starts again
  for (long i = 1; i < VirtualClock::stuckWaits; ++i) clock.sleepUntil(6ms);
  EXPECT_THROW(clock.sleepUntil(6ms), VirtualClock::StuckWait);
}

TEST(VirtualClockGuard, LookingAtTheTimeForEverFailsToo) {
  VirtualClock clock;
  for (long i = 1; i < VirtualClock::stuckLooks; ++i) clock.now();
  clock.sleepUntil(1ms);
  for (long i = 1; i < VirtualClock::stuckLooks; ++i) clock.now();
  EXPECT_THROW(clock.now(), VirtualClock::StuckWait);
}

// A device that says input may be there and never gives any, nor lets time
// pass: a reply wait on it would never end.
class NeverWaitingDevice final : public testing::PassThroughDevice {
 public:
  explicit NeverWaitingDevice(Clock& clock) : PassThroughDevice(scripted_), scripted_(clock) {}
  void waitForInput(Clock&, Clock::Duration) override {}

 private:
  testing::ScriptedSerialDevice scripted_;
};

TEST(VirtualClockGuard, AReplyWaitThatMakesNoProgressFailsTheRunAtOnce) {
  testing::TempDir dir;
  dir.write("x.hex", ":0100000012ED\r\n:00000001FF\r\n");
  VirtualClock clock;
  NeverWaitingDevice device(clock);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(testing::runWith("x.hex", dir.path(), device, clock), VirtualClock::StuckWait);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace romsend
