#include "platform/system.h"

#include "platform/posix/posix_serial_device.h"
#ifdef ROMSEND_LIBSERIALPORT
#include "platform/posix/libserialport_lister.h"
#else
#include "platform/posix/callout_port_lister.h"
#endif

namespace romsend {

std::vector<std::string> commandArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
  return std::make_unique<PosixSerialDevice>();
}

std::unique_ptr<PortLister> makeSystemPortLister() {
#ifdef ROMSEND_LIBSERIALPORT
  return std::make_unique<LibserialportLister>();
#else
  // Only a Mac builds without libserialport; its ports are named in /dev.
  static SystemDirectoryNames systemDirectories;
  return std::make_unique<CalloutPortLister>(systemDirectories);
#endif
}

}  // namespace romsend
