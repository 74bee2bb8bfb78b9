#pragma once
// A run built by hand around the scripted device, with the port open, for
// the tests of the serial link.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/run.h"
#include "scripted_serial_device.h"
#include "test_support.h"

namespace romsend::testing {

// Half a tick after tick n begins: a moment well inside tick n.
inline Clock::Duration insideTick(std::int64_t n) { return (tickStart(n) + tickStart(n + 1)) / 2; }

class SerialRunTest : public ::testing::Test {
 protected:
  explicit SerialRunTest(float baudRate = 9600) { run.settings.baudRate = baudRate; }

  // Opens the port as the run does (outside any span), at run.settings.baudRate.
  void openPort() {
    run.port.openPort("com1:" + formatNumber(run.settings.baudRate) + ",N,8,1", 599);
  }

  // What the top of a run does: a stop ends it, an error nobody took gives
  // the fatal report, and what is still open is closed. Returns the exit
  // status, or -1 when `phase` returned.
  int runToEnd(const std::function<void()>& phase) {
    int status = -1;
    try {
      try {
        phase();
        return -1;
      } catch (const RunError& error) {
        fatalErrorReport(run.console, error, run.settings);
      }
    } catch (const RunEnd& end) {
      status = end.exitStatus;
    }
    closeEverything(run);
    return status;
  }

  std::int64_t tickNow() { return tickAt(clock.now()); }
  const std::string& transcript() const { return console.text(); }

  VirtualClock clock;
  CapturedConsole console;
  NoBreak noBreak;
  PosixFileSystem files;
  ScriptedSerialDevice device{clock};
  RunEnvironment environment{console, noBreak, files, clock, device};
  romsend::Run run{environment};
};

// The same, with the port already open.
class OpenPortTest : public SerialRunTest {
 protected:
  void SetUp() override { openPort(); }
};

}  // namespace romsend::testing
