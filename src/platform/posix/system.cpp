#include "platform/system.h"

#include <limits.h>
#include <stdlib.h>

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

namespace {

class PosixSerialDevices final : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> makeFor(std::string_view) override {
    return std::make_unique<PosixSerialDevice>();
  }
  std::string deviceIdentity(std::string_view portName) override {
    const std::string path = PosixSerialDevice::devicePath(portName);
    if (path.empty()) return std::string(portName);
    // Links (/dev/serial/by-id/...) and ".." resolved: the device itself.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
  }
};

}  // namespace

std::unique_ptr<SerialDevices> makeSystemSerialDevices() {
  return std::make_unique<PosixSerialDevices>();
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

// A terminal shows the programming by its dots alone.
ProgressMeter& systemProgressMeter() { return noProgressMeter(); }

}  // namespace romsend
