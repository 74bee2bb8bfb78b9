#include "serial/serial_port.h"

#include <cmath>

namespace romsend {
// Placeholder until the serial port service lands.
std::int64_t tickAt(Clock::Duration t) {
  return static_cast<std::int64_t>(
      std::floor(static_cast<double>(t.count()) * ticksPerSecond / 1e9));
}
Clock::Duration tickStart(std::int64_t n) {
  return Clock::Duration(
      static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * 1e9 / ticksPerSecond)));
}
SerialPort::SerialPort(SerialDevice& device, Clock& clock) : device_(device), clock_(clock) {}
SerialPort::~SerialPort() { closePort(); }
void SerialPort::openPort(std::string_view, Place) { open_ = true; }
void SerialPort::writeText(std::string_view text, Place) { device_.write(text); }
void SerialPort::writeLine(std::string_view text, Place at) {
  writeText(text, at);
  writeText("\r", at);
}
bool SerialPort::receiveBufferEmpty() { return true; }
std::string SerialPort::readChars(std::size_t, Place at, std::optional<Clock::Duration>) {
  raise(err::deviceTimeout, at);
}
void SerialPort::pause(double) {}
void SerialPort::closePort() { open_ = false; }
}  // namespace romsend
