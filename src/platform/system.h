#pragma once
// What main takes from the system the program was built for, beyond the
// classes the other headers declare: the command line as the user gave it,
// the serial driver, the list of ports and the meter of the programming.

#include <memory>
#include <string>
#include <vector>

#include "platform/port_list.h"
#include "platform/progress_meter.h"
#include "platform/serial_device.h"
#include "platform/serial_devices.h"

namespace romsend {

// The program's arguments, without its own name, in UTF-8. POSIX: argv as
// the shell split it. Windows: the command line of the process, split by
// the system's quoting rules (argv is only the code page's rendering of it).
std::vector<std::string> commandArguments(int argc, char** argv);

std::unique_ptr<SerialDevice> makeSystemSerialDevice();
// The same driver, one device a port, for several boards at once.
std::unique_ptr<SerialDevices> makeSystemSerialDevices();
std::unique_ptr<PortLister> makeSystemPortLister();
ProgressMeter& systemProgressMeter();

}  // namespace romsend
