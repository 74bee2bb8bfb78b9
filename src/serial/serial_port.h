#pragma once
// The one serial connection to the target, over a SerialDevice, with the
// service's own 256-character receive buffer and its pending receive error.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "run/run_error.h"

namespace romsend {

// The PC clock: every pause and handshake wait is counted in its ticks.
inline constexpr double ticksPerSecond = 18.20648193359375;

// The tick that `t` falls in (tick 0 starts at the clock's origin).
std::int64_t tickAt(Clock::Duration t);
// The moment tick `n` begins.
Clock::Duration tickStart(std::int64_t n);

class SerialPort {
 public:
  static constexpr std::size_t receiveBufferSize = 256;
  static constexpr int handshakeWaitTicks = 21;

  SerialPort(SerialDevice& device, Clock& clock);
  ~SerialPort();  // closes the device if still open
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // "com1: 9600,N,8,1" or "/dev/ttyUSB0: 57600,N,8,1". Errors 64, 68, 70, 24.
  void openPort(std::string_view portOpenText, Place at);
  void writeText(std::string_view text, Place at);  // error 24, 57
  void writeLine(std::string_view text, Place at);  // text, then CR alone
  bool receiveBufferEmpty();
  // The next n received characters, waiting for those not there yet; with a
  // deadline, error 24 when they have not all come by then. Errors 57, 69.
  std::string readChars(std::size_t n, Place at,
                        std::optional<Clock::Duration> deadline = std::nullopt);
  void pause(double seconds);
  void closePort();
  bool isOpen() const { return open_; }

  Clock& clock() { return clock_; }

 private:
  SerialDevice& device_;
  Clock& clock_;
  bool open_ = false;
  std::deque<std::uint8_t> buffer_;
  std::optional<int> pendingError_;  // error number recorded, not yet reported
};

}  // namespace romsend
