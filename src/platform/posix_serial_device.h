#pragma once
// The serial driver of a POSIX system, through termios.

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial_device.h"

namespace romsend {

// Undoes the driver's marking of receive errors (PARMRK): "\377\377" is a
// received 0xFF, "\377\0" c a character c with a framing or parity error,
// "\377\0\0" a break. A mark may be split across reads; the state carries it.
class MarkedInputParser {
 public:
  void parse(const std::uint8_t* bytes, std::size_t count, std::vector<ReceivedByte>& into);
  void reset() { state_ = State::plain; }

 private:
  enum class State { plain, afterMark, afterMarkZero };
  State state_ = State::plain;
};

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice() = default;
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // "com1".."com4" (any letter case) open /dev/ttyS0../dev/ttyS3; a name
  // beginning with "/" is the device itself; anything else is no device.
  static std::string devicePath(std::string_view portName);

  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into) override;
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  bool lost() override { return fd_ >= 0 && lost_; }
  void close() override;

 private:
  // Reads whatever the driver holds into ready_; a read error or a hang-up
  // ends reception for good.
  void readAvailable();
  void countOverruns();

  int fd_ = -1;
  bool locked_ = false;
  termios saved_{};
  bool lost_ = false;  // the device went away: no more input, no busy waiting
  MarkedInputParser parser_;
  std::vector<ReceivedByte> ready_;
  bool overrunCounts_ = false;
  long overruns_ = 0;
};

}  // namespace romsend
