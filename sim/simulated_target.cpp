#include "simulated_target.h"

#include <algorithm>

namespace romsend::sim {
namespace {
constexpr long long kNanosPerSecond = 1'000'000'000;
// Each ping is two characters on the wire: "U" out, "U" back.
constexpr long long kPingCharacters = 2;
}  // namespace

Clock::Duration characterTime(unsigned baud) {
  if (baud == 0) return Clock::Duration{0};
  return Clock::Duration{(bitsPerCharacter * kNanosPerSecond + baud / 2) / baud};
}

Clock::Duration workTime(const LoaderWork& work, const ProgrammingTime& timing) {
  return work.bytesProgrammed * timing.perDataByte + work.blocksErased * timing.perErasedBlock +
         (work.fullChipErased ? timing.fullChipErase : Clock::Duration{0});
}

Clock::Duration lineLimit(const IspLoader& loader, unsigned baud, const ProgrammingTime& timing) {
  const auto c = characterTime(baud);
  Clock::Duration limit = kPingCharacters * loader.uReceived() * c;
  for (const auto& record : loader.records()) {
    // The record and its CR go out while the echo, one character behind,
    // comes back and ends with the CR's arrival; then the chip works, then
    // its answer and the CR that ends it come back. The LF behind that CR
    // travels while the next record goes out, so it is not counted.
    const std::size_t host = record.text.size() + 1;
    const std::size_t echo = record.text.size();
    const std::size_t reply = record.answer.size() + 1;
    limit +=
        static_cast<long long>(std::max(host, echo) + reply) * c + workTime(record.work, timing);
  }
  return limit;
}

SimulatedTarget::SimulatedTarget(Clock& clock, LoaderConfig config, ProgrammingTime timing)
    : clock_(clock), fittedConfig_(config), loader_(std::move(config)), timing_(timing) {}

DeviceOpenStatus SimulatedTarget::open(std::string_view portName, unsigned baudRate) {
  if (openResult_ != DeviceOpenStatus::ok) return openResult_;
  advance();
  open_ = true;
  portName_ = std::string(portName);
  hostLineFree_ = targetLineFree_ = clock_.now();
  toTarget_.clear();
  toHost_.clear();
  setLineRate(baudRate);
  return DeviceOpenStatus::ok;
}

void SimulatedTarget::setLineRate(unsigned baud) {
  advance();
  baud_ = baud;
  charTime_ = instant_ ? Clock::Duration{0} : characterTime(baud);
  loader_.setHostRate(baud);
}

void SimulatedTarget::setInstant(bool instant) {
  instant_ = instant;
  setLineRate(baud_);
}

void SimulatedTarget::setModemLines(bool dtr, bool rts) {
  advance();
  dtr_ = dtr;
  rts_ = rts;
  lineChanges_.push_back({clock_.now(), dtr, rts});
  followPins();
}

void SimulatedTarget::setWiring(const PinWiring& wiring) {
  advance();
  wiring_ = wiring;
  if (rstHigh()) {
    chip_ = ChipState::inReset;
    loader_.restart();
  } else {
    comeOutOfReset();
  }
}

bool SimulatedTarget::pinHigh(const PinDrive& drive) const {
  const bool raised = drive.line == PcLine::dtr ? dtr_ : rts_;
  return raised != drive.inverted;
}

bool SimulatedTarget::rstHigh() const { return wiring_ && wiring_->rst && pinHigh(*wiring_->rst); }

bool SimulatedTarget::psenLow() const {
  return wiring_ && wiring_->psen && !pinHigh(*wiring_->psen);
}

void SimulatedTarget::comeOutOfReset() {
  if (psenLow() || loader_.status() != 0x00) {
    chip_ = ChipState::loader;
  } else {
    chip_ = ChipState::userProgram;
    ++userProgramStarts_;
  }
}

void SimulatedTarget::followPins() {
  if (!wiring_) return;
  const bool reset = rstHigh();
  if (reset && chip_ != ChipState::inReset) {
    chip_ = ChipState::inReset;
    loader_.restart();
    // Whatever the chip had not sent yet is never sent.
    const auto now = clock_.now();
    const auto unsent = [now](const SentByte& b) { return b.arrivesAt > now; };
    std::erase_if(toHost_, unsent);
    std::erase_if(sentLog_, unsent);
    targetLineFree_ = now;
  } else if (!reset && chip_ == ChipState::inReset) {
    comeOutOfReset();
  }
}

ModemStatus SimulatedTarget::modemStatus() {
  advance();
  return modem_;
}

bool SimulatedTarget::write(std::string_view bytes) {
  advance();
  if (!open_ || unplugged_) return false;
  const auto now = clock_.now();
  for (const char c : bytes) {
    const auto value = static_cast<std::uint8_t>(c);
    const auto arrives = std::max(now, hostLineFree_) + charTime_;
    hostLineFree_ = arrives;
    toTarget_.push_back({arrives, value});
    written_.push_back({now, arrives, value});
  }
  return true;
}

void SimulatedTarget::takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) {
  advance();
  const auto now = clock_.now();
  for (std::size_t taken = 0;
       taken < limit && !toHost_.empty() && toHost_.front().arrivesAt <= now; ++taken) {
    into.push_back({toHost_.front().value, toHost_.front().flag});
    toHost_.pop_front();
  }
}

void SimulatedTarget::waitForInput(Clock& clock, Clock::Duration deadline) {
  advance();
  const auto next = nextArrival();
  clock.sleepUntil(next ? std::min(*next, deadline) : deadline);
}

bool SimulatedTarget::lost() {
  advance();
  return open_ && unplugged_;
}

void SimulatedTarget::close() {
  advance();
  open_ = false;
  dtr_ = rts_ = false;
  followPins();
  // Whatever was still on the wire is lost with the port.
  toTarget_.clear();
  toHost_.clear();
  if (swapGap_ && loader_.statusSetToRun()) {
    boardsTaken_.push_back(loader_.flash());
    loader_ = IspLoader(fittedConfig_);
    loader_.setHostRate(baud_);
    absentUntil_ = clock_.now() + *swapGap_;
    busyUntil_ = Clock::Duration{0};
  }
}

void SimulatedTarget::setModemStatusAfterRecord(unsigned record, ModemStatus status) {
  modemAfterRecord_[record] = status;
}

void SimulatedTarget::setReceiveError(std::size_t character, ReceiveFlag flag) {
  receiveErrors_[character] = flag;
}

void SimulatedTarget::addFlood(Clock::Duration at, std::size_t count, std::uint8_t value) {
  floods_.push_back({at, count, value});
}

std::string SimulatedTarget::writtenText() const {
  std::string text;
  for (const auto& byte : written_) text.push_back(static_cast<char>(byte.value));
  return text;
}

void SimulatedTarget::advance() {
  const auto now = clock_.now();
  while (!toTarget_.empty() && toTarget_.front().arrivesAt <= now) {
    const InFlight byte = toTarget_.front();
    toTarget_.pop_front();
    feed(byte);
  }
  if (!open_) return;
  for (auto flood = floods_.begin(); flood != floods_.end();) {
    if (flood->at > now) {
      ++flood;
      continue;
    }
    // Behind whatever arrived at the same moment or earlier.
    auto at =
        std::upper_bound(toHost_.begin(), toHost_.end(), flood->at,
                         [](Clock::Duration t, const SentByte& b) { return t < b.arrivesAt; });
    const SentByte garbage{flood->at, flood->value, ReceiveFlag::ok};
    toHost_.insert(at, flood->count, garbage);
    sentLog_.insert(sentLog_.end(), flood->count, garbage);
    flood = floods_.erase(flood);
  }
}

void SimulatedTarget::feed(const InFlight& byte) {
  // Held in reset, or running the user's program, or no board there at
  // all: nobody listens.
  if (chip_ != ChipState::loader || byte.arrivesAt < absentUntil_) return;
  if (stopDisplay(byte.arrivesAt)) return;
  // Still at the work a late answer waits for: what arrives meanwhile is
  // not heard, as a chip that polls its UART between records hears nothing.
  if (byte.arrivesAt < busyUntil_) return;
  const auto before = loader_.records().size();
  const LoaderOutput output = loader_.receive(byte.value);
  const auto after = loader_.records().size();
  LateAnswer late{Clock::Duration{0}, false};
  if (const auto found = lateAnswers_.find(static_cast<unsigned>(after));
      after != before && found != lateAnswers_.end()) {
    late = found->second;
  }
  send(output.echo, byte.arrivesAt);
  const auto answerReady = byte.arrivesAt + workTime(output, timing_) + late.delay;
  if (late.overtaken) {
    sendOvertaken(output.answer, answerReady);
  } else {
    if (late.delay > Clock::Duration{0}) busyUntil_ = answerReady;
    send(output.answer, answerReady, output.stoppable);
  }
  if (after != before) {
    const auto change = modemAfterRecord_.find(static_cast<unsigned>(after));
    if (change != modemAfterRecord_.end()) modem_ = change->second;
    if (unplugAfterRecord_ && after >= *unplugAfterRecord_) {
      unplugged_ = true;
      toTarget_.clear();
      // What had reached the program's side before the cable went stays
      // there to be read.
      const auto pulledAt = byte.arrivesAt;
      std::erase_if(toHost_, [pulledAt](const SentByte& b) { return b.arrivesAt > pulledAt; });
    }
  }
}

// A character that reaches the loader while a display it stops is under way
// ends the display there: what the display had not sent yet is never sent,
// and the character goes no further.
bool SimulatedTarget::stopDisplay(Clock::Duration at) {
  const auto unsent = [at](const SentByte& b) { return b.stoppable && b.arrivesAt > at; };
  if (std::none_of(toHost_.begin(), toHost_.end(), unsent)) return false;
  std::erase_if(toHost_, unsent);
  std::erase_if(sentLog_, unsent);
  targetLineFree_ = toHost_.empty() ? at : std::max(at, toHost_.back().arrivesAt);
  return true;
}

void SimulatedTarget::send(const std::string& text, Clock::Duration readyAt, bool stoppable) {
  if (unplugged_) return;
  for (const char c : text) {
    const auto arrives = std::max(readyAt, targetLineFree_) + charTime_;
    targetLineFree_ = arrives;
    deliver({arrives, static_cast<std::uint8_t>(c), ReceiveFlag::ok, stoppable});
  }
}

void SimulatedTarget::sendOvertaken(const std::string& text, Clock::Duration readyAt) {
  if (unplugged_) return;
  Clock::Duration arrives = readyAt;
  for (const char c : text) {
    arrives += charTime_;
    deliver({arrives, static_cast<std::uint8_t>(c), ReceiveFlag::ok});
  }
}

void SimulatedTarget::deliver(const SentByte& sent) {
  SentByte byte = sent;
  ++sentCount_;
  if (const auto error = receiveErrors_.find(sentCount_); error != receiveErrors_.end()) {
    byte.flag = error->second;
  }
  // In order of arrival. Looked for from the back: only what an overtaken
  // answer is still waiting behind arrives later than the new character.
  const auto notLater = [&byte](const SentByte& b) { return b.arrivesAt <= byte.arrivesAt; };
  toHost_.insert(std::find_if(toHost_.rbegin(), toHost_.rend(), notLater).base(), byte);
  sentLog_.insert(std::find_if(sentLog_.rbegin(), sentLog_.rend(), notLater).base(), byte);
}

std::optional<Clock::Duration> SimulatedTarget::nextArrival() const {
  std::optional<Clock::Duration> next;
  const auto consider = [&](Clock::Duration t) {
    if (!next || t < *next) next = t;
  };
  if (!toHost_.empty()) consider(toHost_.front().arrivesAt);
  // A byte reaching the loader may start an answer: wake then to look again.
  if (!toTarget_.empty()) consider(toTarget_.front().arrivesAt);
  if (open_) {
    for (const auto& flood : floods_) consider(flood.at);
  }
  return next;
}

}  // namespace romsend::sim
