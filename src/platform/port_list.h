#pragma once
// The machine's serial ports, as a user picks one: the device path and what
// tells the adapters apart (stable by-id name, the system's own name for
// the port, USB ids and strings).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace romsend {

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// Anything not known about a port (a built-in UART has no USB strings, a
// machine without udev no by-id names) is left empty.
struct SerialPortInfo {
  std::string path;                        // "/dev/ttyUSB0", "COM5"
  std::optional<std::string> byIdName;     // "/dev/serial/by-id/usb-FTDI_..."
  std::optional<std::string> description;  // "USB Serial Port (COM5)"
  std::optional<UsbId> usbId;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serialNumber;
};

class PortLister {
 public:
  virtual ~PortLister() = default;
  // Every serial port of the machine, sorted by path (byte-wise; Windows
  // ports by number: COM3 before COM10). Empty when
  // the machine has none; no value when the system could not be asked.
  virtual std::optional<std::vector<SerialPortInfo>> listPorts() = 0;
};

// A machine without serial ports: for runs that never list them.
class NoPorts final : public PortLister {
 public:
  std::optional<std::vector<SerialPortInfo>> listPorts() override {
    return std::vector<SerialPortInfo>{};
  }
};

// One shared instance, the environment's default.
inline PortLister& noPorts() {
  static NoPorts none;
  return none;
}

}  // namespace romsend
