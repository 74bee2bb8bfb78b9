// romsend: downloads an Intel HEX file into the flash of a P89C51RD+ or
// T89C51RD2 through its in-system-programming boot loader.
//
// main is the only place that touches the real outside world: it wires the
// system's console, file system, clock, break key, serial driver, port list,
// machine, environment and progress meter into a run.

#include <memory>
#include <string>
#include <vector>

#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "run/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = romsend::commandArguments(argc, argv);
  romsend::SignalBreakFlag breakFlag;
  romsend::StdoutConsole console;
  romsend::StdoutConsole errorConsole(romsend::StandardStream::error);
  romsend::SystemFileSystem files;
  romsend::MonotonicClock clock;
  const std::unique_ptr<romsend::SerialDevice> serial = romsend::makeSystemSerialDevice();
  const std::unique_ptr<romsend::PortLister> ports = romsend::makeSystemPortLister();
  const std::unique_ptr<romsend::SerialDevices> devices = romsend::makeSystemSerialDevices();
  romsend::SystemMachine machine;
  romsend::SystemVariables variables;
  romsend::ProgressMeter& meter = romsend::systemProgressMeter();
  romsend::RunEnvironment environment{console,      breakFlag, files,   clock,     *serial, *ports,
                                      errorConsole, *devices,  machine, variables, meter};
  return romsend::runRomsend(arguments, environment);
}
