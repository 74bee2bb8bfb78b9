#pragma once
// The serial port the page connected through Web Serial (the browser's port
// chooser), as romsend's serial device. The port itself is held by the
// JavaScript half of this layer; this side only asks it.

#include <string_view>

#include "platform/serial_device.h"

namespace romsend {

// How the command line names the page's port: the only one there is.
inline constexpr std::string_view webSerialPortName = "webserial";

class WebSerialDevice final : public SerialDevice {
 public:
  WebSerialDevice() = default;
  ~WebSerialDevice() override;
  WebSerialDevice(const WebSerialDevice&) = delete;
  WebSerialDevice& operator=(const WebSerialDevice&) = delete;

  // Any other name than webSerialPortName is no device.
  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override;
  // Wakes as soon as the port's reader hands over a chunk.
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  bool lost() override;
  void close() override;

 private:
  bool open_ = false;
};

// Whether the word names the page's port, in any letter case.
bool namesWebSerialPort(std::string_view word);

}  // namespace romsend
