#include "fake_comm_driver.h"

#include <algorithm>
#include <chrono>

#include "platform/windows/wide_text.h"

namespace romsend::testing {

DWORD FakeCommDriver::open(const std::wstring& devicePath) {
  record_.openedPath = devicePath;
  if (script_.openError != ERROR_SUCCESS) return script_.openError;
  ++record_.opens;
  open_ = true;
  // What an unused port holds: 9600 baud, DTR and RTS as the last program left them.
  state_ = {};
  state_.DCBlength = sizeof state_;
  state_.BaudRate = CBR_9600;
  state_.ByteSize = 8;
  state_.fOutxCtsFlow = TRUE;
  state_.fDtrControl = DTR_CONTROL_ENABLE;
  state_.fRtsControl = RTS_CONTROL_HANDSHAKE;
  timeouts_ = {50, 10, 500, 10, 500};
  return ERROR_SUCCESS;
}

void FakeCommDriver::close() {
  if (!open_) return;
  open_ = false;
  ++record_.closes;
  if (farOpen_) farEnd_->close();
  farOpen_ = false;
}

bool FakeCommDriver::getState(DCB& state) {
  if (gone()) return fail(script_.goneError);
  if (!script_.serialPort) return fail(ERROR_INVALID_FUNCTION);
  state = state_;
  if (script_.rateHeld) state.BaudRate = *script_.rateHeld;
  return true;
}

bool FakeCommDriver::setState(const DCB& state) {
  if (gone()) return fail(script_.goneError);
  state_ = state;
  record_.states.push_back(state);
  // The far end hears the line once it has a rate.
  if (farEnd_ != nullptr && !farOpen_) {
    farOpen_ =
        farEnd_->open(utf8FromWide(record_.openedPath), state.BaudRate) == DeviceOpenStatus::ok;
  }
  return true;
}

bool FakeCommDriver::getTimeouts(COMMTIMEOUTS& timeouts) {
  if (gone()) return fail(script_.goneError);
  timeouts = timeouts_;
  return true;
}

bool FakeCommDriver::setTimeouts(const COMMTIMEOUTS& timeouts) {
  if (gone()) return fail(script_.goneError);
  timeouts_ = timeouts;
  record_.timeouts.push_back(timeouts);
  return true;
}

bool FakeCommDriver::escape(DWORD function) {
  if (gone()) return fail(script_.goneError);
  record_.escapes.push_back(function);
  if (function == SETDTR || function == CLRDTR) dtr_ = function == SETDTR;
  if (function == SETRTS || function == CLRRTS) rts_ = function == SETRTS;
  if (farOpen_) farEnd_->setModemLines(dtr_, rts_);
  return true;
}

bool FakeCommDriver::modemStatus(DWORD& lines) {
  if (gone()) return fail(script_.goneError);
  if (script_.modemError != ERROR_SUCCESS) return fail(script_.modemError);
  if (script_.modemLines) {
    lines = *script_.modemLines;
    return true;
  }
  const ModemStatus farLines = farOpen_ ? farEnd_->modemStatus() : ModemStatus{};
  lines = (farLines.cts ? MS_CTS_ON : 0) | (farLines.dsr ? MS_DSR_ON : 0);
  return true;
}

bool FakeCommDriver::clearError(DWORD& errors, COMSTAT& status) {
  if (gone()) return fail(script_.goneError);
  pull();
  errors = errors_ | script_.lineErrors;
  errors_ = 0;
  script_.lineErrors = 0;
  status = {};
  status.cbInQue = static_cast<DWORD>(queue_.size());
  return true;
}

bool FakeCommDriver::purge(DWORD what) {
  if (gone()) return fail(script_.goneError);
  record_.purges.push_back(what);
  if ((what & PURGE_RXCLEAR) != 0) queue_.clear();
  return true;
}

bool FakeCommDriver::read(std::uint8_t* into, DWORD count, DWORD& got, HANDLE wake) {
  got = 0;
  if (gone()) return fail(script_.goneError);
  pull();
  if (queue_.empty()) {
    // A break request set before the read ends it at once.
    if (wake != nullptr && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return true;
    const Clock::Duration wait = std::chrono::milliseconds(timeouts_.ReadTotalTimeoutConstant);
    record_.readWaits.push_back(wait);
    const Clock::Duration until = std::min(clock_.now() + wait, script_.goneAt);
    if (farOpen_) {
      farEnd_->waitForInput(clock_, until);
    } else {
      clock_.sleepUntil(until);
    }
    if (gone()) return fail(script_.goneError);
    pull();
  }
  while (got < count && !queue_.empty()) {
    into[got++] = queue_.front();
    queue_.pop_front();
  }
  return true;
}

bool FakeCommDriver::startWrite(std::string_view bytes) {
  if (gone()) return fail(script_.goneError);
  record_.writes.emplace_back(bytes);
  if (farOpen_ && !farEnd_->write(bytes)) return fail(ERROR_GEN_FAILURE);
  return true;
}

CommDriver::WriteState FakeCommDriver::finishWrite(DWORD) {
  if (gone()) {
    fail(script_.goneError);
    return WriteState::failed;
  }
  return WriteState::done;
}

// Pulled out by the test's clock, or by the far end (the simulated chip's
// cable).
bool FakeCommDriver::gone() {
  return clock_.now() >= script_.goneAt || (farOpen_ && farEnd_->lost());
}

void FakeCommDriver::pull() {
  if (!farOpen_) return;
  arrivals_.clear();
  farEnd_->takeReceived(arrivals_, SIZE_MAX);
  for (const ReceivedByte& byte : arrivals_) {
    switch (byte.flag) {
      case ReceiveFlag::ok:
        queue_.push_back(byte.value);
        break;
      case ReceiveFlag::framing:
        errors_ |= CE_FRAME;
        queue_.push_back(byte.value);  // the driver keeps the damaged character
        break;
      case ReceiveFlag::overrun:
        errors_ |= CE_OVERRUN;
        break;
      case ReceiveFlag::breakCondition:
        errors_ |= CE_BREAK;
        queue_.push_back(0);
        break;
    }
  }
}

bool FakeCommDriver::fail(DWORD error) {
  error_ = error;
  return false;
}

}  // namespace romsend::testing
