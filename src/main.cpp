// romsend: downloads an Intel HEX file into the flash of a P89C51RD+ or
// T89C51RD2 through its in-system-programming boot loader.
//
// main is the only place that touches the real outside world: it wires the
// POSIX console, file system, clock, break key, serial driver and port list
// into a run.

#include <string>

#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "platform/posix/libserialport_lister.h"
#include "platform/posix/posix_serial_device.h"
#include "run/run.h"

int main(int argc, char** argv) {
  std::string commandTail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
  romsend::SignalBreakFlag breakFlag;
  romsend::StdoutConsole console;
  romsend::PosixFileSystem files;
  romsend::MonotonicClock clock;
  romsend::PosixSerialDevice serial;
  romsend::LibserialportLister ports;
  romsend::RunEnvironment environment{console, breakFlag, files, clock, serial, ports};
  return romsend::runRomsend(commandTail, environment);
}
