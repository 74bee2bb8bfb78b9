#pragma once
// The serial driver of a POSIX system, through termios.

#include <termios.h>

#include <cstdint>
#include <optional>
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

// The driver's serial flags beyond termios (Linux: TIOCGSERIAL and
// TIOCSSERIAL), as far as low latency is concerned.
class SerialDriverFlags {
 public:
  virtual ~SerialDriverFlags() = default;
  // The driver's flags, or nullopt where it has none (a pseudo-terminal;
  // systems other than Linux).
  virtual std::optional<int> get(int fd) = 0;
  virtual bool set(int fd, int flags) = 0;
};

// The system's own.
SerialDriverFlags& systemSerialDriverFlags();

class PosixSerialDevice final : public SerialDevice {
 public:
  // Asks the driver to hand over what it receives at once: USB adapters
  // otherwise hold characters for up to 16 ms, which at one reply a record
  // adds more than a minute to a 64 KB download. Linux's ASYNC_LOW_LATENCY.
  static constexpr int lowLatencyFlag = 1 << 13;

  explicit PosixSerialDevice(SerialDriverFlags& driverFlags = systemSerialDriverFlags())
      : driverFlags_(driverFlags) {}
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // "com1".."com4" (any letter case) open /dev/ttyS0../dev/ttyS3; a name
  // beginning with "/" is the device itself; anything else is no device.
  static std::string devicePath(std::string_view portName);

  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  std::string openRefusalDetail() const override { return refusalDetail_; }
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override;
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  bool lost() override;
  void close() override;

 private:
  // Reads up to `wanted` more characters from the driver into ready_; the
  // rest stays in the driver's buffer. A read error or a hang-up ends
  // reception for good.
  void readAvailable(std::size_t wanted);
  void countOverruns();

  SerialDriverFlags& driverFlags_;
  std::string refusalDetail_;  // of the last open refused
  int fd_ = -1;
  bool locked_ = false;
  termios saved_{};
  std::optional<int> savedDriverFlags_;  // set when we turned low latency on
  bool lost_ = false;                    // the device went away: no more input, no busy waiting
  bool noModemLines_ = false;            // TIOCMGET is not for this device
  MarkedInputParser parser_;
  std::vector<ReceivedByte> ready_;
  bool overrunCounts_ = false;
  long overruns_ = 0;
};

}  // namespace romsend
