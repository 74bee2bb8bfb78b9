#pragma once
// The serial driver of a POSIX system, through termios.

#include "platform/serial_device.h"

namespace romsend {

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice() = default;
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into) override;
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  void close() override;

 private:
  int fd_ = -1;
};

}  // namespace romsend
