#include "scripted_serial_device.h"

#include <algorithm>

namespace romsend::testing {

void ScriptedSerialDevice::setModemStatus(ModemStatus lines, Clock::Duration from) {
  modemChanges_[from] = lines;
}

void ScriptedSerialDevice::deliverAt(Clock::Duration at, std::string_view bytes, ReceiveFlag flag) {
  for (char c : bytes) {
    pending_.emplace(at, ReceivedByte{static_cast<std::uint8_t>(c), flag});
  }
}

std::string ScriptedSerialDevice::writtenText() const {
  std::string text;
  for (const WrittenByte& byte : written_) text.push_back(byte.value);
  return text;
}

DeviceOpenStatus ScriptedSerialDevice::open(std::string_view portName, unsigned baudRate) {
  openedPort_ = portName;
  openedBaud_ = baudRate;
  if (openStatus_ != DeviceOpenStatus::ok) return openStatus_;
  open_ = true;
  ++openCount_;
  return DeviceOpenStatus::ok;
}

void ScriptedSerialDevice::setModemLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  lineChanges_.push_back({clock_.now(), dtr, rts});
}

ModemStatus ScriptedSerialDevice::modemStatus() {
  auto change = modemChanges_.upper_bound(clock_.now());
  return std::prev(change)->second;
}

bool ScriptedSerialDevice::write(std::string_view bytes) {
  if (!open_ || lost()) return false;
  for (char c : bytes) {
    if (written_.size() >= failWritesFrom_) return false;
    written_.push_back({c, clock_.now()});
  }
  if (responder_) responder_(*this, bytes);
  return true;
}

void ScriptedSerialDevice::takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) {
  if (!open_) return;
  // Nothing sent after the device went away reaches the program.
  const auto due = pending_.upper_bound(std::min(clock_.now(), lostAt_ - Clock::Duration(1)));
  auto it = pending_.begin();
  for (std::size_t taken = 0; it != due && taken < limit; ++it, ++taken) into.push_back(it->second);
  pending_.erase(pending_.begin(), it);
}

void ScriptedSerialDevice::waitForInput(Clock& clock, Clock::Duration deadline) {
  Clock::Duration until = deadline;
  if (!pending_.empty()) until = std::min(until, pending_.begin()->first);
  clock.sleepUntil(until);
}

void ScriptedSerialDevice::close() {
  if (!open_) return;
  open_ = false;
  dtr_ = rts_ = false;
  ++closeCount_;
}

}  // namespace romsend::testing
