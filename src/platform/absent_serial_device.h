#pragma once
// A serial port that the machine does not have: every open fails. For runs
// that never reach the port, in tests and the fuzzer.

#include "platform/serial_device.h"

namespace romsend {

class AbsentSerialDevice final : public SerialDevice {
 public:
  DeviceOpenStatus open(std::string_view, unsigned) override {
    ++opens_;
    return DeviceOpenStatus::noSuchDevice;
  }
  void setModemLines(bool, bool) override {}
  ModemStatus modemStatus() override { return {}; }
  bool write(std::string_view) override { return false; }
  void takeReceived(std::vector<ReceivedByte>&, std::size_t) override {}
  void waitForInput(Clock& clock, Clock::Duration deadline) override { clock.sleepUntil(deadline); }
  bool lost() override { return false; }
  void close() override {}
  // How often somebody tried.
  int opens() const { return opens_; }

 private:
  int opens_ = 0;
};

}  // namespace romsend
