#pragma once
// The one serial connection to the target, over a SerialDevice, with the
// service's own 256-character receive buffer and its pending receive error.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "run/run_error.h"
#include "serial/line_sequence.h"

namespace romsend {

// The PC clock: every pause and handshake wait is counted in its ticks.
inline constexpr double ticksPerSecond = 18.20648193359375;

// The tick that `t` falls in (tick 0 starts at the clock's origin).
std::int64_t tickAt(Clock::Duration t);
// The moment tick `n` begins: the first nanosecond with tickAt == n.
Clock::Duration tickStart(std::int64_t n);

// The longest pause there is: one day.
inline constexpr double longestPauseSeconds = 86400;
// The ticks a pause of `seconds` waits for: rounded to the nearest tick;
// seconds outside 0..86400 are taken as the nearer end of that range.
std::int64_t pauseTicks(double seconds);

// The line rates the port can be opened at.
inline constexpr std::array<unsigned, 14> supportedBaudRates = {
    75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Start bit, 8 data bits, stop bit.
inline constexpr int bitsPerCharacter = 10;

// Which modem lines the port raises as it opens and which it awaits before
// the open and each record: DTR pairs with DSR, RTS with CTS.
struct LineUse {
  bool raiseDtr = true;
  bool raiseRts = true;
  bool awaitDsr = true;
  bool awaitCts = true;

  bool awaitsAny() const { return awaitDsr || awaitCts; }
};

class SerialPort {
 public:
  static constexpr std::size_t receiveBufferSize = 256;
  // How long CTS and DSR may take to come on, at the open and before each
  // record written (about 1.1 s).
  static constexpr int handshakeWaitTicks = 21;

  // The longest a wait sleeps before it looks at the break flag again, so
  // that Ctrl+C ends even the 30-second wait of a full erase at once.
  static constexpr Clock::Duration breakCheckInterval = std::chrono::milliseconds(100);

  SerialPort(SerialDevice& device, Clock& clock, BreakFlag& breakFlag = neverBreak());
  ~SerialPort();  // closes the device if still open
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // How the next openPort uses the modem lines; by default DTR and RTS are
  // raised and CTS and DSR awaited.
  void setLineUse(const LineUse& use) { lineUse_ = use; }
  const LineUse& lineUse() const { return lineUse_; }

  // "com1: 9600,N,8,1" or "/dev/ttyUSB0: 57600,N,8,1". Errors 64, 68, 70, 24.
  void openPort(std::string_view portOpenText, Place at);
  // Sets DTR and RTS step by step on the open port, each step's pause on the
  // clock after it. A break request ends the run between two slices of a
  // pause, as in every wait.
  void playLines(const LineSequence& steps);
  // A break has been asked for: the run is about to end.
  bool breakRequested() const { return breakFlag_.pendingSignal() != 0; }
  // The text goes to the device in one write, once the awaited lines are
  // on, so that a USB adapter sends a whole record in one transfer. Error 24
  // when they stay off, 57 when the device fails or has gone away. Nothing
  // is read here: what the target sends meanwhile waits with the device.
  void writeText(std::string_view text, Place at);
  void writeLine(std::string_view text, Place at);  // text and CR alone, in one write
  bool receiveBufferEmpty();
  // Characters wait, or a damaged one is still to be reported.
  bool inputWaiting();
  // The next n received characters, waiting for those not there yet; with a
  // deadline, error 24 when they have not all come by then. Errors 57, 69:
  // a receive error is reported at once, and characters already taken are
  // lost. Error 57 too when the device goes away before they have come.
  std::string readChars(std::size_t n, Place at,
                        std::optional<Clock::Duration> deadline = std::nullopt);
  // Every character waiting, at once, without waiting for more; the errors
  // of readChars.
  std::string takeWaiting(Place at);
  // Returns as soon as a character waits in the buffer, or at `until`.
  // Error 57 when the device has gone away and nothing waits.
  void waitForInput(Clock::Duration until, Place at);
  // Sleeps until `t` on the clock.
  void sleepUntil(Clock::Duration t);
  void pause(double seconds);
  // Characters that arrived damaged since the open (each one is reported as
  // error 57 and dropped): a reader counting positions on the line counts
  // them too.
  std::uint64_t damagedCount() const { return damaged_; }
  void closePort();
  bool isOpen() const { return open_; }
  // The device went away while open: nothing more will come or go.
  bool lost();
  // One character's time on the wire at the rate the port was opened with.
  Clock::Duration characterTime() const;
  // When the last character written has left the port at the line rate, at
  // the earliest; nothing when nothing was written since the open.
  std::optional<Clock::Duration> sentBy() const { return sentBy_; }

  Clock& clock() { return clock_; }

 private:
  // Moves what the device has received into the buffer, as much as fits,
  // recording damaged characters as the pending error. The rest stays with
  // the device, so our own lateness never overflows the buffer.
  void moveReceived();
  // Every wait of the link comes here in slices: a break request ends the
  // run (RunEnd with 128 + the signal's number) between two of them.
  void endRunOnBreak();
  // The awaited lines of CTS and DSR on, waiting for them up to
  // handshakeWaitTicks; error 24.
  void awaitHandshake(Place at);
  void setModemLines(bool dtr, bool rts);
  [[noreturn]] void raisePending(Place at);

  SerialDevice& device_;
  Clock& clock_;
  BreakFlag& breakFlag_;
  bool open_ = false;
  LineUse lineUse_;
  bool dtr_ = false;  // the levels last set, so that a step changes one line
  bool rts_ = false;
  unsigned baudRate_ = 0;
  std::optional<Clock::Duration> sentBy_;
  std::deque<std::uint8_t> buffer_;
  std::optional<int> pendingError_;  // error number recorded, not yet reported
  std::uint64_t damaged_ = 0;
  std::vector<ReceivedByte> arrivals_;
};

}  // namespace romsend
