#include "platform/system.h"

#include "platform/posix/libserialport_lister.h"
#include "platform/posix/posix_serial_device.h"

namespace romsend {

std::vector<std::string> commandArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
  return std::make_unique<PosixSerialDevice>();
}

std::unique_ptr<PortLister> makeSystemPortLister() {
  return std::make_unique<LibserialportLister>();
}

}  // namespace romsend
