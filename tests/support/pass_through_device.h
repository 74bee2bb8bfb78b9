#pragma once
// A serial device that hands everything to another: tests derive from it and
// change only the one operation their fault is about.

#include "platform/serial_device.h"

namespace romsend::testing {

class PassThroughDevice : public SerialDevice {
 public:
  explicit PassThroughDevice(SerialDevice& inner) : inner_(inner) {}

  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override {
    return inner_.open(portName, baudRate);
  }
  void setModemLines(bool dtr, bool rts) override { inner_.setModemLines(dtr, rts); }
  ModemStatus modemStatus() override { return inner_.modemStatus(); }
  bool write(std::string_view bytes) override { return inner_.write(bytes); }
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override {
    inner_.takeReceived(into, limit);
  }
  void waitForInput(Clock& clock, Clock::Duration deadline) override {
    inner_.waitForInput(clock, deadline);
  }
  bool lost() override { return inner_.lost(); }
  void close() override { inner_.close(); }

 protected:
  SerialDevice& inner() { return inner_; }

 private:
  SerialDevice& inner_;
};

}  // namespace romsend::testing
