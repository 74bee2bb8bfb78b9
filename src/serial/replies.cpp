#include "serial/replies.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "run/run.h"

namespace romsend {

namespace place {
inline constexpr Place drainRead = 501;
inline constexpr Place replyRead = 502;
inline constexpr Place replyWait = 503;
inline constexpr Place settleWait = 504;
}  // namespace place

namespace {

// The characters that end a wait for an answer: the autobaud "U", "X" for a
// bad checksum, "R" for a byte that would not program, "." for done, and "P"
// and "L" from a chip whose security bits forbid what was asked.
constexpr std::string_view replyChars = "UXR.PL";
// Line ends the target may send around a reply; they never count as one.
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';

// A reply character with no line end behind it (the autobaud "U" has none)
// is the reply once the line has been quiet this long: three characters at
// the port's rate, and never less than a timer can be trusted to measure.
// Letting a line settle before a command goes again waits as long.
constexpr int quietCharacters = 3;
constexpr Clock::Duration shortestQuiet = std::chrono::milliseconds(2);

// While only the echo of what was written can come, the wait sleeps in
// slices of at most half the receive buffer's worth of characters.
constexpr int echoSliceCharacters = 128;

bool isLineEnd(char c) { return c == carriageReturn || c == lineFeed; }

bool isReplyChar(const ResponseChar& c) {
  return c.size() == 1 && replyChars.find(c[0]) != std::string_view::npos;
}

Clock::Duration quietTime(SerialPort& port) {
  return std::max(quietCharacters * port.characterTime(), shortestQuiet);
}

// Positions on the line since a command was written. Every character that
// came counts, a damaged one that the port dropped too, so that the echo is
// counted off whatever it held, and what is left of an earlier answer only
// shifts the count: the echo of a record is digits and a colon, which never
// answer.
class LinePositions {
 public:
  explicit LinePositions(SerialPort& port) : port_(port), damagedBefore_(port.damagedCount()) {}
  // The position of the character about to be looked at, from 0.
  std::uint64_t next() const { return taken_ + (port_.damagedCount() - damagedBefore_); }
  void advance() { ++taken_; }

 private:
  SerialPort& port_;
  std::uint64_t damagedBefore_;
  std::uint64_t taken_ = 0;
};

// An answer as it arrives, character by character. A reply character is the
// answer once a CR or LF follows it; with no line end behind it, once the
// line has been quiet. Any other character before then passes it over. The
// line feed behind the CR is not awaited: the next record may go while it
// is still on the wire, and it is then one more character before that
// record's echo.
class ReplyWatch {
 public:
  explicit ReplyWatch(Clock::Duration quiet) : quiet_(quiet) {}

  void take(char c, Clock::Duration at) {
    if (decided_) return;
    lastArrival_ = at;
    if (isLineEnd(c)) {
      decided_ = isReplyChar(last_);
      return;
    }
    last_.assign(1, c);
    lastCharAt_ = at;
  }

  bool complete(Clock::Duration now) const {
    return decided_ || (isReplyChar(last_) && now >= lastArrival_ + quiet_);
  }
  // Nothing can complete the answer before the next character comes, or
  // before the line has been quiet behind a reply character.
  Clock::Duration nextLook(Clock::Duration deadline) const {
    return isReplyChar(last_) ? std::min(deadline, lastArrival_ + quiet_) : deadline;
  }
  // The last character other than CR and LF, and when it came.
  const ResponseChar& last() const { return last_; }
  Clock::Duration lastCharAt() const { return lastCharAt_; }

 private:
  Clock::Duration quiet_;
  ResponseChar last_;
  Clock::Duration lastCharAt_{};
  Clock::Duration lastArrival_{};
  bool decided_ = false;
};

// Takes what waits in the receive buffer, in one go, and what arrives
// meanwhile by the same loop, handing each character to `onChar`. `counted`
// adds up the characters of one wait: past `most` the device floods the
// line, error 69 at `floodAt`.
template <typename OnChar>
void drain(Run& run, std::uint64_t& counted, std::uint64_t most, Place floodAt, OnChar onChar) {
  SerialErrorSpan span(run);
  while (run.port.inputWaiting()) {
    std::string taken;
    span.attempt([&] { taken = run.port.takeWaiting(place::drainRead); });
    for (const char c : taken) onChar(c);
    counted += taken.size();
    if (counted > most) span.attempt([&] { raise(err::bufferOverflow, floodAt, Subject::port); });
  }
}

// The echo and the answer only come after what was written has reached the
// loader: before then the wait sleeps through, instead of waking for every
// echoed character.
Clock::Duration firstAnswerAt(SerialPort& port) {
  const auto sentBy = port.sentBy();
  return sentBy ? *sentBy + port.characterTime() : Clock::Duration::min();
}

Clock::Duration lineTimeOf(SerialPort& port, const AnswerWait& wait) {
  return static_cast<std::int64_t>(wait.sent + wait.echo + wait.answer) * port.characterTime();
}

}  // namespace

Clock::Duration answerDeadline(SerialPort& port, const AnswerWait& wait) {
  return tickStart(tickAt(port.clock().now()) + wait.ticks) + lineTimeOf(port, wait);
}

void drainInput(Run& run) {
  run.responseChar.clear();
  std::uint64_t counted = 0;
  drain(run, counted, SerialPort::receiveBufferSize, place::drainRead, [&](char c) {
    if (!isLineEnd(c)) run.responseChar.assign(1, c);
  });
}

bool waitResponse(Run& run, const AnswerWait& wait) {
  SerialPort& port = run.port;
  const Clock::Duration c = port.characterTime();
  const Clock::Duration lineTime = lineTimeOf(port, wait);
  const std::int64_t lastTick = tickAt(run.clock.now()) + wait.ticks;
  const Clock::Duration deadline = tickStart(lastTick) + lineTime;
  const Clock::Duration firstAnswer = firstAnswerAt(port);
  LinePositions positions(port);
  ReplyWatch watch(quietTime(port));
  std::uint64_t counted = 0;
  for (;;) {
    drain(run, counted, wait.echo + SerialPort::receiveBufferSize, place::drainRead,
          [&](char ch) {
            if (positions.next() >= wait.echo) watch.take(ch, run.clock.now());
            positions.advance();
          });
    const Clock::Duration now = run.clock.now();
    if (watch.complete(now) || now >= deadline) break;
    if (now < firstAnswer) {
      port.sleepUntil(std::min({deadline, firstAnswer, now + echoSliceCharacters * c}));
      continue;
    }
    port.waitForInput(watch.nextLook(deadline), place::replyWait);
  }
  if (isReplyChar(watch.last())) {
    run.responseChar = watch.last();
    return true;
  }
  // Timed out: what the last tick brought stands, as it always has.
  run.responseChar =
      watch.lastCharAt() >= tickStart(lastTick - 1) + lineTime ? watch.last() : ResponseChar{};
  return false;
}

bool readReply(Run& run, const AnswerWait& wait) {
  SerialPort& port = run.port;
  const Clock::Duration deadline = answerDeadline(port, wait);
  const Clock::Duration firstAnswer = firstAnswerAt(port);
  const Clock::Duration c = port.characterTime();
  LinePositions positions(port);
  run.readBuffer.clear();
  ResponseChar last;
  bool complete = false;
  bool begun = false;
  std::uint64_t counted = 0;
  for (;;) {
    drain(run, counted, wait.echo + SerialPort::receiveBufferSize, place::replyRead,
          [&](char ch) {
            // What follows the answer's line end in the same harvest is the
            // rest of that line or noise: it answers nothing.
            if (complete) return;
            run.readBuffer.push_back(ch);
            // The line end still coming behind an earlier answer is no part
            // of the echo: counted, it would make the echo's last digit pass
            // for the answer, where the loader sends a line end behind the
            // echo.
            begun = begun || !isLineEnd(ch);
            if (!begun) return;
            if (positions.next() >= wait.echo) {
              if (!isLineEnd(ch)) {
                last.assign(1, ch);
              } else if (!last.empty()) {
                complete = true;
              }
            }
            positions.advance();
          });
    const Clock::Duration now = run.clock.now();
    if (complete || now >= deadline) break;
    if (now < firstAnswer) {
      port.sleepUntil(std::min({deadline, firstAnswer, now + echoSliceCharacters * c}));
      continue;
    }
    port.waitForInput(deadline, place::replyRead);
  }
  run.responseChar = last;
  return complete;
}

void settleLine(Run& run) {
  const Clock::Duration quiet = quietTime(run.port);
  Clock::Duration lastArrival = run.clock.now();
  std::uint64_t counted = 0;
  for (;;) {
    drain(run, counted, SerialPort::receiveBufferSize, place::drainRead,
          [&](char) { lastArrival = run.clock.now(); });
    if (run.clock.now() >= lastArrival + quiet) return;
    run.port.waitForInput(lastArrival + quiet, place::settleWait);
  }
}

}  // namespace romsend
