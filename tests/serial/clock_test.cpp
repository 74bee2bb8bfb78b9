// Tick arithmetic and pauses on the PC clock.

#include <gtest/gtest.h>

#include <cstdint>

#include "serial/serial_port.h"
#include "serial_fixture.h"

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

}  // namespace
}  // namespace romsend
