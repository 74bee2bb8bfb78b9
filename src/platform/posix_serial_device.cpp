#include "platform/posix_serial_device.h"

namespace romsend {
// Placeholder until the termios driver lands.
PosixSerialDevice::~PosixSerialDevice() { close(); }
DeviceOpenStatus PosixSerialDevice::open(std::string_view, unsigned) {
  return DeviceOpenStatus::noSuchDevice;
}
void PosixSerialDevice::setModemLines(bool, bool) {}
ModemStatus PosixSerialDevice::modemStatus() { return {true, true}; }
bool PosixSerialDevice::write(std::string_view) { return false; }
void PosixSerialDevice::takeReceived(std::vector<ReceivedByte>&) {}
void PosixSerialDevice::waitForInput(Clock& clock, Clock::Duration deadline) {
  clock.sleepUntil(deadline);
}
void PosixSerialDevice::close() { fd_ = -1; }
}  // namespace romsend
