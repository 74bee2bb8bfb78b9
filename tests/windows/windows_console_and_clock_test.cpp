// The console's bytes on a pipe, and the clock's sleeps.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/console_device.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;

// Standard output on a pipe for the test's span.
class PipedStdout {
 public:
  PipedStdout() : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    CreatePipe(&read_, &write_, nullptr, 1 << 16);
    SetStdHandle(STD_OUTPUT_HANDLE, write_);
  }
  ~PipedStdout() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    if (read_ != nullptr) CloseHandle(read_);
    CloseHandle(write_);
  }
  std::string take() {
    std::string text;
    DWORD available = 0;
    while (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      ReadFile(read_, chunk.data(), available, &got, nullptr);
      text.append(chunk, 0, got);
    }
    return text;
  }
  void closeReader() {
    CloseHandle(read_);
    read_ = nullptr;
  }

 private:
  HANDLE saved_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST(WindowsConsole, APipeGetsTheBytesAsTheyAre) {
  PipedStdout out;
  StdoutConsole console;
  console.write(
      "Romsend Gr\xc3\xbc\xc3\x9f"
      "e.hex to com3\n");
  console.write("Opening file...");
  // UTF-8 stays UTF-8, and a line ends in LF alone, as on every system.
  EXPECT_EQ(out.take(),
            "Romsend Gr\xc3\xbc\xc3\x9f"
            "e.hex to com3\nOpening file...");
}

TEST(WindowsConsole, AClosedPipeIsIgnored) {
  PipedStdout out;
  StdoutConsole console;
  out.closeReader();
  console.write("nobody reads this");
  console.write("nor this");
  SUCCEED();  // the run goes on
}

TEST(WindowsClock, ASleepNeverEndsBeforeItsTime) {
  MonotonicClock clock;
  for (const Clock::Duration wait : {Clock::Duration(300us), Clock::Duration(2ms),
                                     Clock::Duration(17ms), Clock::Duration(1ns)}) {
    const Clock::Duration until = clock.now() + wait;
    clock.sleepUntil(until);
    EXPECT_GE(clock.now(), until);
  }
  const Clock::Duration before = clock.now();
  clock.sleepUntil(before - 1s);  // the past: at once
  EXPECT_LT(clock.now() - before, 100ms);
}

}  // namespace
}  // namespace romsend
