// Ctrl+C and Ctrl+Break as the break request: what the console's control
// handler takes, the event that ends a wait, and the exit status of a run
// they stop.

#include "platform/windows/break_request.h"

#include <gtest/gtest.h>

#include "platform/break_flag.h"
#include "scripted_serial_device.h"
#include "test_support.h"

namespace romsend {
namespace {

class BreakRequest : public ::testing::Test {
 protected:
  void SetUp() override { clearBreakRequest(); }
  void TearDown() override { clearBreakRequest(); }

  static bool eventSet() { return WaitForSingleObject(breakRequestEvent(), 0) == WAIT_OBJECT_0; }
};

TEST_F(BreakRequest, CtrlCAndCtrlBreakAreTakenEveryOtherEventIsLeftToTheSystem) {
  struct Case {
    const char* what;
    DWORD event;
    int signal;  // 0: not taken
  };
  const Case cases[] = {
      {"Ctrl+C", CTRL_C_EVENT, ctrlCSignal},
      {"Ctrl+Break", CTRL_BREAK_EVENT, ctrlBreakSignal},
      {"the console window closed", CTRL_CLOSE_EVENT, 0},
      {"logoff", CTRL_LOGOFF_EVENT, 0},
      {"shutdown", CTRL_SHUTDOWN_EVENT, 0},
  };
  for (const Case& c : cases) {
    clearBreakRequest();
    EXPECT_EQ(onConsoleControl(c.event) != FALSE, c.signal != 0) << c.what;
    EXPECT_EQ(pendingBreakSignal(), c.signal) << c.what;
    EXPECT_EQ(eventSet(), c.signal != 0) << c.what;
  }
}

TEST_F(BreakRequest, TheFirstRequestCounts) {
  onConsoleControl(CTRL_BREAK_EVENT);
  onConsoleControl(CTRL_C_EVENT);
  EXPECT_EQ(pendingBreakSignal(), ctrlBreakSignal);
}

TEST_F(BreakRequest, ARunStoppedByCtrlBreakEndsWithStatus149AndCtrlCWith130) {
  for (const auto& [event, status] :
       {std::pair{CTRL_BREAK_EVENT, 149}, std::pair{CTRL_C_EVENT, 130}}) {
    clearBreakRequest();
    SignalBreakFlag flag;
    onConsoleControl(event);
    testing::TempDir dir;
    dir.write("x.hex", ":00000001FF\n");
    VirtualClock clock;
    testing::ScriptedSerialDevice device(clock);
    const auto result = testing::runWith("x.hex", dir.path(), device, clock, &flag);
    EXPECT_EQ(result.exitStatus, status);
    EXPECT_EQ(result.transcript.find("Romsend"), std::string::npos) << result.transcript;
    EXPECT_EQ(device.openCount(), 0);
  }
}

}  // namespace
}  // namespace romsend
