#include "platform/windows/win32_serial_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>

#include "platform/ascii_case.h"
#include "platform/windows/port_names.h"

namespace romsend {

namespace {

constexpr std::array<unsigned, 14> lineRates = {75,   110,  150,  300,   600,   1200,  1800,
                                                2400, 4800, 9600, 19200, 38400, 57600, 115200};

// A read returns this long after the last character that came, so that a
// wait ends as soon as a reply is there. (The other way of asking for that,
// ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD, gives a read
// that never ends under Wine.)
constexpr DWORD readIntervalMillis = 1;
// A write that has not gone out after its characters' time twice over and
// this much more has failed: without flow control the line never stops.
constexpr DWORD writeStallMillis = 2000;
constexpr DWORD writeMarginFactor = 2;
constexpr unsigned bitsPerCharacter = 10;
// How much longer than the driver's own bound the program waits for a write
// before it counts the device as gone.
constexpr DWORD writeOverrunMillis = 1000;

// A named object held while a port is open. Windows itself refuses a second
// open of a port; Wine, on a pseudo-terminal, does not, and a second romsend
// must be refused there too.
constexpr std::wstring_view lockPrefix = L"Global\\romsend-port-";
// Who holds a port whose lock is taken.
constexpr std::string_view otherRomsend = "another romsend";

std::wstring lockName(const std::wstring& devicePath) {
  std::wstring name(lockPrefix);
  for (const wchar_t c : devicePath) {
    // A backslash would make a folder of the name; letters count alike.
    if (c == L'\\') {
      name.push_back(L'/');
    } else {
      name.push_back(upperLetter(c));
    }
  }
  return name;
}

// 8N1, no flow control of any kind, no character replaced or dropped; DTR
// and RTS raised as an open raises them on POSIX.
void makeRaw(DCB& state, unsigned baudRate) {
  state.BaudRate = baudRate;
  state.ByteSize = 8;
  state.Parity = NOPARITY;
  state.StopBits = ONESTOPBIT;
  state.fBinary = TRUE;
  state.fParity = FALSE;
  state.fOutxCtsFlow = FALSE;
  state.fOutxDsrFlow = FALSE;
  state.fDsrSensitivity = FALSE;
  state.fDtrControl = DTR_CONTROL_ENABLE;
  state.fRtsControl = RTS_CONTROL_ENABLE;
  state.fOutX = FALSE;
  state.fInX = FALSE;
  state.fTXContinueOnXoff = TRUE;
  state.fErrorChar = FALSE;
  state.fNull = FALSE;
  state.fAbortOnError = FALSE;
}

// Error codes of a driver that has no modem-control lines to report (a
// pseudo-terminal under Wine, some virtual ports).
bool noModemLines(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// The driver's receive errors, as the service counts them.
constexpr std::array<std::pair<DWORD, ReceiveFlag>, 3> receiveErrors = {{
    {CE_FRAME | CE_RXPARITY, ReceiveFlag::framing},
    {CE_OVERRUN | CE_RXOVER, ReceiveFlag::overrun},
    {CE_BREAK, ReceiveFlag::breakCondition},
}};

}  // namespace

Win32SerialDevice::Win32SerialDevice(std::unique_ptr<CommDriver> driver, HANDLE breakEvent)
    : driver_(std::move(driver)), breakEvent_(breakEvent) {}

Win32SerialDevice::~Win32SerialDevice() { close(); }

DeviceOpenStatus Win32SerialDevice::open(std::string_view portName, unsigned baudRate) {
  close();
  refusalDetail_.clear();
  const std::wstring path = portDevicePath(portName);
  if (path.empty()) return DeviceOpenStatus::noSuchDevice;
  if (std::find(lineRates.begin(), lineRates.end(), baudRate) == lineRates.end()) {
    return DeviceOpenStatus::rateNotSupported;
  }

  lock_ = CreateMutexW(nullptr, FALSE, lockName(path).c_str());
  const bool held = lock_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS;
  const auto releaseLock = [this] {
    if (lock_ != nullptr) CloseHandle(lock_);
    lock_ = nullptr;
  };
  if (held) {
    releaseLock();
    refusalDetail_ = std::string(otherRomsend);
    return DeviceOpenStatus::heldByAnother;
  }
  if (const DWORD error = driver_->open(path); error != ERROR_SUCCESS) {
    releaseLock();
    // Windows says "access denied" for a port that another program holds,
    // and has no other answer for one we may not use.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
               ? DeviceOpenStatus::inUseOrForbidden
               : DeviceOpenStatus::noSuchDevice;
  }
  const auto refuse = [&](DeviceOpenStatus status, bool restore) {
    if (restore) {
      driver_->setState(saved_);
      driver_->setTimeouts(savedTimeouts_);
    }
    driver_->close();
    releaseLock();
    return status;
  };
  // Only a serial port has a state and time-outs.
  if (!driver_->getState(saved_) || !driver_->getTimeouts(savedTimeouts_)) {
    return refuse(DeviceOpenStatus::noSuchDevice, false);
  }
  DCB line = saved_;
  makeRaw(line, baudRate);
  // A driver may take a rate it cannot set, so look at what it holds.
  DCB actual{};
  if (!driver_->setState(line) || !driver_->getState(actual) || actual.BaudRate != baudRate) {
    return refuse(DeviceOpenStatus::rateNotSupported, true);
  }
  const DWORD characterMillis = (bitsPerCharacter * 1000 + baudRate - 1) / baudRate;
  timeouts_ = {readIntervalMillis, 0, longestWaitMillis, writeMarginFactor * characterMillis,
               writeStallMillis};
  if (!driver_->setTimeouts(timeouts_)) return refuse(DeviceOpenStatus::noSuchDevice, true);
  driver_->purge(PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  DWORD earlierErrors = 0;
  COMSTAT status{};
  driver_->clearError(earlierErrors, status);  // errors of whoever had the port before

  open_ = true;
  lost_ = false;
  writing_ = 0;
  pendingErrors_ = 0;
  ready_.clear();
  return DeviceOpenStatus::ok;
}

void Win32SerialDevice::setModemLines(bool dtr, bool rts) {
  if (!open_) return;
  // A driver without modem-control lines refuses these; that is no error.
  driver_->escape(dtr ? SETDTR : CLRDTR);
  driver_->escape(rts ? SETRTS : CLRRTS);
}

ModemStatus Win32SerialDevice::modemStatus() {
  if (!open_) return {};
  DWORD lines = 0;
  if (driver_->modemStatus(lines)) {
    return {(lines & MS_CTS_ON) != 0, (lines & MS_DSR_ON) != 0};
  }
  // No modem-control lines at all: nothing holds the target back.
  if (noModemLines(driver_->lastError())) return {true, true};
  COMSTAT status{};
  refreshStatus(status);
  return {};
}

bool Win32SerialDevice::write(std::string_view bytes) {
  if (!open_ || lost_ || !finishWriting()) return false;
  if (bytes.empty()) return true;
  // The write is left to go out on its own, as a POSIX write leaves its
  // characters to the driver: the caller counts their time on the line from
  // now.
  if (!driver_->startWrite(bytes)) {
    COMSTAT status{};
    refreshStatus(status);
    return false;
  }
  writing_ = bytes.size();
  return true;
}

void Win32SerialDevice::takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) {
  take(into, limit);
}

void Win32SerialDevice::take(std::vector<ReceivedByte>& into, std::size_t limit) {
  std::size_t taken = std::min(limit, ready_.size());
  into.insert(into.end(), ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(taken));
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (!open_ || lost_ || taken == limit) return;

  COMSTAT status{};
  const bool answered = refreshStatus(status);
  // The driver reports errors, not which character had them; each kind
  // stands as one damaged character before what it still holds.
  for (const auto& [bits, flag] : receiveErrors) {
    if ((pendingErrors_ & bits) == 0 || taken == limit) continue;
    into.push_back({0, flag});
    ++taken;
    pendingErrors_ &= ~bits;
  }
  if (!answered) return;

  std::array<std::uint8_t, readChunk> chunk;
  for (DWORD queued = status.cbInQue; queued > 0 && taken < limit;) {
    const auto count =
        static_cast<DWORD>(std::min<std::size_t>({queued, chunk.size(), limit - taken}));
    DWORD got = 0;
    // They are there: the read returns at once.
    if (!driver_->read(chunk.data(), count, got, nullptr)) {
      lost_ = true;
      return;
    }
    if (got == 0) return;
    for (DWORD i = 0; i < got; ++i) into.push_back({chunk[i], ReceiveFlag::ok});
    taken += got;
    queued -= std::min(queued, got);
  }
}

void Win32SerialDevice::waitForInput(Clock& clock, Clock::Duration deadline) {
  if (!ready_.empty()) return;
  if (!open_ || lost_) {
    clock.sleepUntil(deadline);
    return;
  }
  const Clock::Duration left = deadline - clock.now();
  if (left <= Clock::Duration::zero()) return;
  // Rounded up, so that a wait never ends just short of the deadline and
  // spins.
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  setReadWait(static_cast<DWORD>(std::min<long long>(millis, longestWaitMillis)));

  std::array<std::uint8_t, readChunk> chunk;
  DWORD got = 0;
  // Ends at the first characters, at the time-out, or at a break request.
  if (!driver_->read(chunk.data(), static_cast<DWORD>(chunk.size()), got, breakEvent_)) {
    lost_ = true;  // unplugged, or the other end went away
    return;
  }
  for (DWORD i = 0; i < got; ++i) ready_.push_back({chunk[i], ReceiveFlag::ok});
}

bool Win32SerialDevice::lost() {
  if (!open_) return false;
  COMSTAT status{};
  if (!lost_) refreshStatus(status);
  return lost_;
}

void Win32SerialDevice::close() {
  if (!open_) return;
  if (!lost_) finishWriting();  // the last characters leave before the lines drop
  setModemLines(false, false);
  // The earlier settings, but with the lines left low: restored as they
  // were (DTR_CONTROL_ENABLE, say) they would rise again and reset a board
  // wired to them after the run.
  DCB restore = saved_;
  restore.fDtrControl = DTR_CONTROL_DISABLE;
  restore.fRtsControl = RTS_CONTROL_DISABLE;
  driver_->setState(restore);
  driver_->setTimeouts(savedTimeouts_);
  driver_->close();
  if (lock_ != nullptr) CloseHandle(lock_);
  lock_ = nullptr;
  open_ = false;
  writing_ = 0;
  ready_.clear();
}

bool Win32SerialDevice::refreshStatus(COMSTAT& status) {
  DWORD errors = 0;
  if (!driver_->clearError(errors, status)) {
    // A port that no longer reports its state is gone: unplugged, or the
    // other end of a pseudo-terminal under Wine hung up.
    lost_ = true;
    return false;
  }
  pendingErrors_ |= errors;
  return true;
}

bool Win32SerialDevice::setReadWait(DWORD millis) {
  if (timeouts_.ReadTotalTimeoutConstant == millis) return true;
  COMMTIMEOUTS next = timeouts_;
  next.ReadTotalTimeoutConstant = millis;
  // Refused, the earlier wait stays in force: still bounded.
  if (!driver_->setTimeouts(next)) return false;
  timeouts_ = next;
  return true;
}

bool Win32SerialDevice::finishWriting() {
  if (writing_ == 0) return true;
  const DWORD bound = timeouts_.WriteTotalTimeoutMultiplier * static_cast<DWORD>(writing_) +
                      timeouts_.WriteTotalTimeoutConstant + writeOverrunMillis;
  const CommDriver::WriteState state = driver_->finishWrite(bound);
  writing_ = 0;
  if (state == CommDriver::WriteState::done) return true;
  // Failed, or stuck past the driver's own bound: the device is gone.
  if (state == CommDriver::WriteState::busy) {
    lost_ = true;
  } else {
    COMSTAT status{};
    refreshStatus(status);
  }
  return false;
}

}  // namespace romsend
