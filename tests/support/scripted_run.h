#pragma once
// A run of its own around a scripted device, its port open at a rate: for
// tables of cases that each need a fresh line and a fresh clock.

#include "run/console.h"
#include "run/run.h"
#include "scripted_serial_device.h"
#include "test_support.h"

namespace romsend::testing {

struct ScriptedRun {
  explicit ScriptedRun(float baud) {
    run.settings.baudRate = baud;
    run.port.openPort("com1:" + formatNumber(baud) + ",N,8,1", 599);
  }

  VirtualClock clock;
  ScriptedSerialDevice device{clock};
  CapturedConsole out;
  NoBreak noBreak;
  PosixFileSystem files;
  RunEnvironment environment{out, noBreak, files, clock, device};
  romsend::Run run{environment};
};

}  // namespace romsend::testing
