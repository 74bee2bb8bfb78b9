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
inline constexpr Place answerRestWait = 504;
}  // namespace place

namespace {

// The characters that end a wait for a reply.
constexpr std::string_view replyChars = "UXR.";
// Line ends the target may send around a reply; they never count as one.
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';

// A reply character with no line end behind it (the autobaud "U" has none)
// is the reply once the line has been quiet this long: three characters at
// the port's rate, and never less than a timer can be trusted to measure.
constexpr int quietCharacters = 3;
constexpr Clock::Duration shortestQuiet = std::chrono::milliseconds(2);

// While only the echo of what was written can come, the wait sleeps in
// slices of at most half the receive buffer's worth of characters.
constexpr int echoSliceCharacters = 128;

// The answer to a read takes long on the wire by itself at slow rates; its
// bound grows by the time of 250 bits (1 tick at 4800 baud, 61 at 75).
constexpr double answerAllowanceBits = 250;

bool isLineEnd(char c) { return c == carriageReturn || c == lineFeed; }

bool isReplyChar(const ResponseChar& c) {
  return c.size() == 1 && replyChars.find(c[0]) != std::string_view::npos;
}

// A reply as it arrives, character by character. A reply character is the
// reply once a CR or LF follows it; the line feed that ends the loader's
// line is awaited too, so that it never slips into the next answer. With no
// line end behind it, a reply character is the reply once the line has been
// quiet; any other character before then passes it over.
class ReplyWatch {
 public:
  explicit ReplyWatch(Clock::Duration quiet) : quiet_(quiet) {}

  void take(char c, Clock::Duration at) {
    lastArrival_ = at;
    if (decided_) {
      lineDone_ = lineDone_ || c == lineFeed;
      return;
    }
    if (isLineEnd(c)) {
      if (isReplyChar(last_)) {
        decided_ = true;
        lineDone_ = c == lineFeed;
      }
      return;
    }
    last_.assign(1, c);
    lastCharAt_ = at;
  }

  bool complete(Clock::Duration now) const {
    if (decided_) return lineDone_ || now >= lastArrival_ + quiet_;
    return isReplyChar(last_) && now >= lastArrival_ + quiet_;
  }
  // Nothing can complete the reply before the next character comes, or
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
  bool lineDone_ = false;
};

Clock::Duration quietTime(SerialPort& port) {
  return std::max(quietCharacters * port.characterTime(), shortestQuiet);
}

// Empties the receive buffer; `onChar` sees every character taken. What
// waits is taken in one go, and what arrives meanwhile by the same loop.
template <typename OnChar>
void drain(Run& run, OnChar onChar) {
  run.responseChar.clear();
  SerialErrorSpan span(run);
  while (!run.port.receiveBufferEmpty()) {
    std::string taken;
    span.attempt([&] { taken = run.port.takeWaiting(place::drainRead); });
    for (const char c : taken) {
      if (!isLineEnd(c)) run.responseChar.assign(1, c);
      onChar(c);
    }
  }
}

}  // namespace

void drainInput(Run& run) {
  drain(run, [](char) {});
}

void waitResponse(Run& run, std::int64_t waitTicks) {
  const std::int64_t lastTick = tickAt(run.clock.now()) + waitTicks;
  const Clock::Duration deadline = tickStart(lastTick);
  const Clock::Duration c = run.port.characterTime();
  // The loader answers only once the last character written has reached
  // it, and the answer's first character then takes its own time on the
  // line: before that only the echo comes, and nothing it holds can end the
  // wait. Sleeping through it spares a wake-up for every echoed character.
  const auto sentBy = run.port.sentBy();
  const Clock::Duration firstAnswer = sentBy ? *sentBy + c : Clock::Duration::min();
  ReplyWatch watch(quietTime(run.port));
  for (;;) {
    drain(run, [&](char ch) { watch.take(ch, run.clock.now()); });
    const Clock::Duration now = run.clock.now();
    if (watch.complete(now) || now >= deadline) break;
    if (now < firstAnswer) {
      run.clock.sleepUntil(std::min({deadline, firstAnswer, now + echoSliceCharacters * c}));
      continue;
    }
    run.port.waitForInput(watch.nextLook(deadline), place::replyWait);
  }
  if (isReplyChar(watch.last())) {
    run.responseChar = watch.last();
  } else {
    // Timed out: what the last tick brought stands, as it always has.
    run.responseChar =
        watch.lastCharAt() >= tickStart(lastTick - 1) ? watch.last() : ResponseChar{};
  }
}

void readReply(Run& run) {
  const std::int64_t allowance = pauseTicks(answerAllowanceBits / run.settings.baudRate);
  const Clock::Duration deadline = tickStart(tickAt(run.clock.now()) + responsePolls + allowance);
  withSerialErrorHandler(run, [&] {
    run.readBuffer = run.port.readChars(readReplyLength, place::replyRead, deadline);
  });
  // The rest of the answer, up to and with the line feed that ends it, is
  // taken and dropped; what it held sets run.responseChar.
  const Clock::Duration quiet = quietTime(run.port);
  bool lineDone = run.readBuffer.back() == lineFeed;
  Clock::Duration lastArrival = run.clock.now();
  ResponseChar last;
  for (;;) {
    drain(run, [&](char c) {
      lastArrival = run.clock.now();
      lineDone = lineDone || c == lineFeed;
      if (!isLineEnd(c)) last.assign(1, c);
    });
    const Clock::Duration now = run.clock.now();
    if (lineDone || now >= lastArrival + quiet || now >= deadline) break;
    run.port.waitForInput(std::min(deadline, lastArrival + quiet), place::answerRestWait);
  }
  run.responseChar = last;
}

}  // namespace romsend
