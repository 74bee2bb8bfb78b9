#include "serial/serial_port.h"

#include <algorithm>
#include <cmath>

#include "run/console.h"

namespace romsend {

namespace {

// The tick rate is 298295 / 16384 per second exactly, so tick boundaries are
// computed in whole numbers: no rounding drift, and tickAt(tickStart(n)) == n.
constexpr std::int64_t ticksPerPeriod = 298295;
constexpr std::int64_t secondsPerPeriod = 16384;
constexpr std::int64_t nanosPerSecond = 1'000'000'000;

// Floor division and its non-negative remainder.
struct DivMod {
  std::int64_t quotient;
  std::int64_t remainder;
};
DivMod floorDivMod(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  std::int64_t remainder = value % divisor;
  if (remainder < 0) {
    --quotient;
    remainder += divisor;
  }
  return {quotient, remainder};
}

// The form of the port text after the colon: the rate as the console writes
// numbers, then these line settings.
constexpr std::string_view lineSettingsText = ",N,8,1";
constexpr char nameEnd = ':';

// The serial line end: a carriage return alone, never a line feed.
constexpr char lineEnd = '\r';

// How long one unbounded read waits on the device before looking again.
constexpr Clock::Duration unboundedWaitStep = std::chrono::seconds(1);

struct PortSettings {
  std::string name;
  unsigned baudRate = 0;
};

// "name: <rate>,N,8,1" with a rate of the list. The name may itself hold
// colons (device paths under /dev/serial/by-path do), so the last one counts.
std::optional<PortSettings> parsePortOpenText(std::string_view text) {
  const std::size_t colon = text.rfind(nameEnd);
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view tail = text.substr(colon + 1);
  for (unsigned rate : supportedBaudRates) {
    if (tail == formatNumber(static_cast<float>(rate)) + std::string(lineSettingsText)) {
      return PortSettings{std::string(text.substr(0, colon)), rate};
    }
  }
  return std::nullopt;
}

}  // namespace

std::int64_t tickAt(Clock::Duration t) {
  const auto [seconds, nanos] = floorDivMod(t.count(), nanosPerSecond);
  const auto [whole, part] = floorDivMod(seconds * ticksPerPeriod, secondsPerPeriod);
  return whole +
         (part * nanosPerSecond + nanos * ticksPerPeriod) / (secondsPerPeriod * nanosPerSecond);
}

Clock::Duration tickStart(std::int64_t n) {
  const auto [periods, ticks] = floorDivMod(n, ticksPerPeriod);
  const auto [seconds, part] = floorDivMod(ticks * secondsPerPeriod, ticksPerPeriod);
  const std::int64_t nanos = (part * nanosPerSecond + ticksPerPeriod - 1) / ticksPerPeriod;
  return Clock::Duration((periods * secondsPerPeriod + seconds) * nanosPerSecond + nanos);
}

std::int64_t pauseTicks(double seconds) {
  if (!(seconds > 0)) return 0;  // NaN included
  return std::llround(std::min(seconds, longestPauseSeconds) * ticksPerSecond);
}

SerialPort::SerialPort(SerialDevice& device, Clock& clock, BreakFlag& breakFlag)
    : device_(device), clock_(clock), breakFlag_(breakFlag) {}

SerialPort::~SerialPort() {
  // Reached while unwinding too, whatever state the device is in: nothing
  // may leave a destructor.
  try {
    closePort();
  } catch (...) {
  }
}

void SerialPort::openPort(std::string_view portOpenText, Place at) {
  const std::optional<PortSettings> settings = parsePortOpenText(portOpenText);
  if (!settings) raise(err::badPortText, at, Subject::port);
  switch (device_.open(settings->name, settings->baudRate)) {
    case DeviceOpenStatus::ok:
      break;
    case DeviceOpenStatus::noSuchDevice:
      raise(err::deviceUnavailable, at, Subject::port);
    case DeviceOpenStatus::heldByAnother:
      raise(err::deviceUnavailable, at, Subject::portHeld, {}, device_.openRefusalDetail());
    case DeviceOpenStatus::inUseOrForbidden:
      raise(err::deviceUnavailable, at, Subject::portRefused);
    case DeviceOpenStatus::permissionDenied:
      raise(err::permissionDenied, at, Subject::port, {}, device_.openRefusalDetail());
    case DeviceOpenStatus::rateNotSupported:
      raise(err::badPortText, at, Subject::port);
  }
  open_ = true;
  baudRate_ = settings->baudRate;
  sentBy_.reset();
  buffer_.clear();
  pendingError_.reset();
  damaged_ = 0;
  setModemLines(lineUse_.raiseDtr, lineUse_.raiseRts);
  try {
    awaitHandshake(at);
  } catch (const RunError&) {
    closePort();
    throw;
  }
}

void SerialPort::playLines(const LineSequence& steps) {
  if (!open_) return;
  for (const LineStep& step : steps) {
    endRunOnBreak();
    if (step.line == ModemLine::dtr) setModemLines(step.raised, rts_);
    if (step.line == ModemLine::rts) setModemLines(dtr_, step.raised);
    sleepUntil(clock_.now() + step.pause);
  }
}

void SerialPort::setModemLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  device_.setModemLines(dtr, rts);
}

void SerialPort::writeText(std::string_view text, Place at) {
  awaitHandshake(at);
  if (!device_.write(text)) raise(err::deviceIoError, at, Subject::port);
  // The characters queue behind any still on their way.
  const Clock::Duration from = std::max(clock_.now(), sentBy_.value_or(Clock::Duration::min()));
  sentBy_ = from + static_cast<std::int64_t>(text.size()) * characterTime();
}

void SerialPort::writeLine(std::string_view text, Place at) {
  std::string line(text);
  line += lineEnd;
  writeText(line, at);
}

bool SerialPort::receiveBufferEmpty() {
  moveReceived();
  return buffer_.empty();
}

bool SerialPort::inputWaiting() {
  moveReceived();
  return !buffer_.empty() || pendingError_;
}

std::string SerialPort::readChars(std::size_t n, Place at,
                                  std::optional<Clock::Duration> deadline) {
  std::string taken;
  taken.reserve(n);
  for (;;) {
    moveReceived();
    if (pendingError_) raisePending(at);
    while (taken.size() < n && !buffer_.empty()) {
      taken.push_back(static_cast<char>(buffer_.front()));
      buffer_.pop_front();
    }
    if (taken.size() == n) return taken;
    if (lost()) raise(err::deviceIoError, at, Subject::port);
    if (deadline && clock_.now() >= *deadline) raise(err::deviceTimeout, at, Subject::port);
    waitForInput(deadline ? *deadline : clock_.now() + unboundedWaitStep, at);
  }
}

std::string SerialPort::takeWaiting(Place at) {
  moveReceived();
  if (pendingError_) raisePending(at);
  std::string taken(buffer_.begin(), buffer_.end());
  buffer_.clear();
  return taken;
}

void SerialPort::waitForInput(Clock::Duration until, Place at) {
  // A damaged character counts as input: the reader reports it at once.
  const auto arrived = [this] { return inputWaiting(); };
  if (arrived()) return;
  for (;;) {
    endRunOnBreak();
    if (lost()) raise(err::deviceIoError, at, Subject::port);
    if (clock_.now() >= until) return;
    device_.waitForInput(clock_, std::min(until, clock_.now() + breakCheckInterval));
    if (arrived()) return;
  }
}

void SerialPort::sleepUntil(Clock::Duration t) {
  for (;;) {
    endRunOnBreak();
    const Clock::Duration now = clock_.now();
    if (now >= t) return;
    clock_.sleepUntil(std::min(t, now + breakCheckInterval));
  }
}

void SerialPort::endRunOnBreak() {
  if (const int signal = breakFlag_.pendingSignal(); signal != 0) endRun(exitSignalBase + signal);
}

bool SerialPort::lost() { return open_ && device_.lost(); }

Clock::Duration SerialPort::characterTime() const {
  if (baudRate_ == 0) return Clock::Duration::zero();
  return Clock::Duration((bitsPerCharacter * nanosPerSecond + baudRate_ - 1) / baudRate_);
}

void SerialPort::pause(double seconds) {
  const std::int64_t ticks = pauseTicks(seconds);
  if (ticks > 0) sleepUntil(tickStart(tickAt(clock_.now()) + ticks));
  moveReceived();
}

void SerialPort::closePort() {
  if (!open_) return;
  open_ = false;
  setModemLines(false, false);
  device_.close();
}

void SerialPort::moveReceived() {
  if (!open_ || buffer_.size() >= receiveBufferSize) return;
  arrivals_.clear();
  device_.takeReceived(arrivals_, receiveBufferSize - buffer_.size());
  for (const ReceivedByte& arrival : arrivals_) {
    if (arrival.flag != ReceiveFlag::ok) {
      ++damaged_;
      // An overflow already recorded stays: a lost character must not hide
      // behind a read that is simply made again.
      if (!pendingError_) pendingError_ = err::deviceIoError;
    } else if (buffer_.size() >= receiveBufferSize) {
      // Only a device that hands over more than it was asked for.
      pendingError_ = err::bufferOverflow;
    } else {
      buffer_.push_back(arrival.value);
    }
  }
  arrivals_.clear();
}

void SerialPort::awaitHandshake(Place at) {
  if (!lineUse_.awaitsAny()) return;
  const auto ready = [this] {
    const ModemStatus lines = device_.modemStatus();
    return (lines.cts || !lineUse_.awaitCts) && (lines.dsr || !lineUse_.awaitDsr);
  };
  if (ready()) return;
  // A vanished device would only look like handshake lines held off.
  const std::int64_t start = tickAt(clock_.now());
  for (int tick = 1; tick <= handshakeWaitTicks; ++tick) {
    if (lost()) raise(err::deviceIoError, at, Subject::port);
    sleepUntil(tickStart(start + tick));
    if (ready()) return;
  }
  raise(err::deviceTimeout, at, Subject::port);
}

void SerialPort::raisePending(Place at) {
  const int number = *pendingError_;
  pendingError_.reset();
  raise(number, at, Subject::port);
}

}  // namespace romsend
