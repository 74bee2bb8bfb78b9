#pragma once
// The serial devices of several boards at once: a device of its own for each
// port, and what a port's name stands for, so that two names of one device
// are never taken for two boards.

#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_device.h"

namespace romsend {

class SerialDevices {
 public:
  virtual ~SerialDevices() = default;
  // A device of its own for a board on `portName`, not yet open.
  virtual std::unique_ptr<SerialDevice> makeFor(std::string_view portName) = 0;
  // The device the name stands for, as the system resolves it: "com1" and
  // "/dev/ttyS0", or a link under /dev/serial/by-id and the device it
  // points at, give the same text. A name that stands for no device gives
  // itself.
  virtual std::string deviceIdentity(std::string_view portName) = 0;
  // The clock a board on `portName` waits by where its device keeps a time
  // of its own (a simulated board on its own virtual time); null: the run's.
  virtual Clock* clockFor(std::string_view portName) {
    static_cast<void>(portName);
    return nullptr;
  }
};

// For runs of one board: there is no further device to make.
class NoSerialDevices final : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> makeFor(std::string_view) override { return nullptr; }
  std::string deviceIdentity(std::string_view portName) override { return std::string(portName); }
};

inline SerialDevices& noSerialDevices() {
  static NoSerialDevices none;
  return none;
}

}  // namespace romsend
