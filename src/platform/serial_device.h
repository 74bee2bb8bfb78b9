#pragma once
// The serial device as the serial port service sees it: a small table of
// operations, so that the service can be handed the POSIX driver, a scripted
// device or the simulated target.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace romsend {

enum class DeviceOpenStatus {
  ok,
  noSuchDevice,      // missing, or no serial port (not a terminal)
  heldByAnother,     // another program has it open for itself
  inUseOrForbidden,  // held, or not ours to open: the system does not say which
  permissionDenied,  // exists, but we may not open it
  rateNotSupported,  // the driver refused the line rate
};

struct ModemStatus {
  bool cts = false;
  bool dsr = false;
};

// What went wrong with a received character. A damaged character is
// delivered with its flag so that the service can record the error; its
// value is not to be used.
enum class ReceiveFlag : std::uint8_t { ok, framing, overrun, breakCondition };

struct ReceivedByte {
  std::uint8_t value = 0;
  ReceiveFlag flag = ReceiveFlag::ok;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // portName is "com1".."com4" or a device path; the implementation knows
  // what it stands for. 8 data bits, no parity, 1 stop bit, raw.
  virtual DeviceOpenStatus open(std::string_view portName, unsigned baudRate) = 0;
  // What the system told about the last open that was refused, where it
  // tells more than the status: the program holding the device ("minicom
  // (process 1234)", "another romsend"), or the group whose members may
  // open it ("dialout"). Empty when it told nothing.
  virtual std::string openRefusalDetail() const { return {}; }
  virtual void setModemLines(bool dtr, bool rts) = 0;
  // A device without modem-control lines reports CTS and DSR on.
  virtual ModemStatus modemStatus() = 0;
  // Sends the bytes; false when the device failed (unplugged, I/O error).
  virtual bool write(std::string_view bytes) = 0;
  // Appends to `into` the characters received since the last call, in
  // order of arrival, at most `limit` of them: the rest stays with the
  // device (the driver's own buffer) for the next call. Never waits.
  virtual void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) = 0;
  // Waits until input may be there or `deadline` on `clock` has come,
  // whichever is first. May return early; callers look again.
  virtual void waitForInput(Clock& clock, Clock::Duration deadline) = 0;
  // True once the open device has gone away (adapter unplugged, the other
  // end hung up, EIO or ENXIO): nothing more will come from it or reach it.
  virtual bool lost() = 0;
  // Drops DTR and RTS, restores the device's earlier settings, closes it.
  virtual void close() = 0;
};

}  // namespace romsend
