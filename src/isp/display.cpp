#include "isp/display.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hexfile/hex_line.h"
#include "isp/chip_info.h"
#include "isp/commands.h"
#include "isp/phases.h"
#include "run/run.h"

namespace romsend {

namespace place {
inline constexpr Place displayWrite = 416;
inline constexpr Place displayStart = 417;
inline constexpr Place displayWait = 418;
inline constexpr Place displayRead = 419;
inline constexpr Place displaySecurityRead = 420;
}  // namespace place

namespace {

// The record's fixed bytes: five data bytes, address 0000, type 04; the
// function byte behind the two addresses.
constexpr int displayByteCount = 5;
constexpr int displayRecordType = 0x04;
constexpr int displayFunction = 0x00;  // 01 would be the blank check

constexpr int addressDigits = 4;
constexpr char rangeSeparator = '-';

constexpr char recordMark = ':';
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
// The security refusal of a chip whose security bit 2 is set (T89C51RD2).
constexpr std::string_view refusalLine = "L";
// A line longer than this holds no display line: noise, or a lost line end.
constexpr std::size_t longestLine = 128;

// What a line of the display may take on the wire, for the bound of the
// wait: the address, a separator, every byte with a blank, CR LF.
constexpr long lineFrame = addressDigits + 1 + 2;
constexpr long charactersPerByte = 3;

// A loader that starts its display only when a character comes (the
// P89C51RD+ may) gets one blank once the line has been quiet this long
// after the echo: twenty characters at the port's rate, and never less
// than a slow chip might take to begin. The same quiet lets a spoilt answer
// run out before the request is sent again.
constexpr std::string_view startCharacter = " ";
constexpr int quietCharacters = 20;
constexpr Clock::Duration shortestQuiet = std::chrono::milliseconds(50);
// After the last line's CR, the LF that belongs to it is awaited this long.
constexpr int lineFeedCharacters = 3;
constexpr Clock::Duration shortestLineFeedWait = std::chrono::milliseconds(2);

constexpr std::string_view badResponse = "Bad response..";
constexpr std::string_view forbiddenLines[] = {
    "Reading the flash is forbidden: security bit 2 (inhibit verify) is set.",
    "Only romsend --erase-all clears it, and that erases the whole chip.",
};

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isLineEnd(char c) { return c == carriageReturn || c == lineFeed; }

long lineCount(const FlashRange& range) {
  return (range.size() + displayLineBytes - 1) / displayLineBytes;
}

// The most characters the answer to `range` is expected to take.
long answerCharacters(const FlashRange& range) {
  return lineCount(range) * lineFrame + range.size() * charactersPerByte;
}

Clock::Duration atLeast(Clock::Duration wanted, Clock::Duration floor) {
  return std::max(wanted, floor);
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

enum class Outcome {
  whole,    // every line came, as expected
  wrong,    // a line that is not the one expected, or lines missing
  silent,   // the echo, and then nothing at all
  refused,  // "L": security bit 2
};

// The answer to one request as it arrives: the echo of the record, then the
// lines. The echo is every character of the record but the CR, counted from
// its ":", never judged; whatever comes before that ":" is a late part of an
// earlier answer (a line feed, noise) and is passed over.
class AnswerLines {
 public:
  AnswerLines(const FlashRange& request, std::size_t echoLength, std::vector<std::uint8_t>& into)
      : request_(request), echoLeft_(echoLength), into_(into), next_(request.first) {}

  // A verdict when this character decides one before the last line.
  std::optional<Outcome> take(char c) {
    if (echoLeft_ > 0) {
      echoBegun_ = echoBegun_ || c == recordMark;
      if (echoBegun_ && !isLineEnd(c)) --echoLeft_;
      return std::nullopt;
    }
    if (complete()) {
      lineFeedSeen_ = lineFeedSeen_ || c == lineFeed;
      return std::nullopt;
    }
    if (!isLineEnd(c)) {
      // Not the echo of the start character, which may come first.
      begun_ = begun_ || c != startCharacter.front();
      line_.push_back(c);
      if (line_.size() > longestLine) return Outcome::wrong;
      return std::nullopt;
    }
    const std::string_view line = trimmed(line_);
    if (line.empty()) return std::nullopt;
    if (next_ == request_.first && line == refusalLine) return Outcome::refused;
    const auto parsed = parseDisplayLine(line);
    const long expected = std::min(displayLineBytes, request_.last - next_ + 1);
    if (!parsed || parsed->address != next_ ||
        static_cast<long>(parsed->bytes.size()) != expected) {
      return Outcome::wrong;
    }
    std::copy(parsed->bytes.begin(), parsed->bytes.end(), into_.begin() + (next_ - request_.first));
    next_ += expected;
    line_.clear();
    lineFeedSeen_ = c == lineFeed;
    return std::nullopt;
  }

  bool echoDone() const { return echoLeft_ == 0; }
  // A character of the answer itself, other than a blank, has come.
  bool begun() const { return begun_; }
  bool complete() const { return next_ > request_.last; }
  // The last line has come with its LF: nothing more belongs to the answer.
  bool ended() const { return complete() && lineFeedSeen_; }

 private:
  FlashRange request_;
  std::size_t echoLeft_;
  std::vector<std::uint8_t>& into_;
  long next_;  // the address the next line must begin with
  std::string line_;
  bool echoBegun_ = false;
  bool begun_ = false;
  bool lineFeedSeen_ = false;
};

// Whatever has arrived, taken with the serial error handler in force: a
// damaged character is marked "_" and the taking goes on.
std::string takeArrived(Run& run) {
  std::string taken;
  withSerialErrorHandler(run, [&] { taken = run.port.takeWaiting(place::displayRead); });
  return taken;
}

Clock::Duration quietTime(SerialPort& port) {
  return atLeast(quietCharacters * port.characterTime(), shortestQuiet);
}

// The bound of a wait that begins now: its ticks, and the line's time for
// `characters` on top.
Clock::Duration boundFromNow(Run& run, long characters) {
  return tickStart(tickAt(run.clock.now()) + responsePolls) + characters * run.port.characterTime();
}

// Before a request is sent again: whatever is still coming of the spoilt
// answer is let run out and dropped, so that it never passes for the next.
void letLineFallQuiet(Run& run, const FlashRange& request) {
  const Clock::Duration quiet = quietTime(run.port);
  const Clock::Duration bound = boundFromNow(run, answerCharacters(request));
  Clock::Duration lastArrival = run.clock.now();
  for (;;) {
    const Clock::Duration now = run.clock.now();
    if (now >= lastArrival + quiet || now >= bound) return;
    run.port.waitForInput(std::min(bound, lastArrival + quiet), place::displayWait);
    if (!takeArrived(run).empty()) lastArrival = run.clock.now();
  }
}

// One request, sent once, its answer read into `into` (request.size()
// bytes).
Outcome askOnce(Run& run, const FlashRange& request, std::vector<std::uint8_t>& into) {
  SerialPort& port = run.port;
  const std::string record = displayRecord(request);
  drainInput(run);  // what came before the request is no answer to it
  port.writeLine(record, place::displayWrite);
  // The first character of the answer must come within the ticks, beside the
  // time that the record, its echo and a start character take; the rest
  // within the time of the whole answer on top.
  const auto firstBy = boundFromNow(run, 2 * static_cast<long>(record.size()) + 2);
  const auto wholeBy = firstBy + answerCharacters(request) * port.characterTime();
  const Clock::Duration quiet = quietTime(port);
  const Clock::Duration lineFeedWait =
      atLeast(lineFeedCharacters * port.characterTime(), shortestLineFeedWait);

  AnswerLines answer(request, record.size(), into);
  Clock::Duration lastArrival = run.clock.now();
  bool startSent = false;
  for (;;) {
    const Clock::Duration now = run.clock.now();
    Clock::Duration until = wholeBy;
    if (answer.complete()) {
      if (answer.ended() || now >= lastArrival + lineFeedWait || now >= wholeBy) {
        return Outcome::whole;
      }
      until = std::min(wholeBy, lastArrival + lineFeedWait);
    } else if (!answer.begun()) {
      if (now >= firstBy) return answer.echoDone() ? Outcome::silent : Outcome::wrong;
      until = firstBy;
      if (answer.echoDone() && !startSent) {
        // Nothing is sent while a display runs: only before it has begun.
        if (now >= lastArrival + quiet) {
          port.writeText(startCharacter, place::displayStart);
          startSent = true;
          continue;
        }
        until = std::min(until, lastArrival + quiet);
      }
    } else if (now >= wholeBy) {
      return Outcome::wrong;
    }
    port.waitForInput(until, place::displayWait);
    const std::string came = takeArrived(run);
    if (came.empty()) continue;
    lastArrival = run.clock.now();
    for (const char c : came) {
      if (const auto verdict = answer.take(c)) return *verdict;
    }
  }
}

[[noreturn]] void endForbidden(Run& run, const std::vector<std::string>& whenForbidden) {
  closeHexFile(run);
  if (run.console.column() != 0) run.console.endConsoleLine();
  if (whenForbidden.empty()) {
    for (const std::string_view line : forbiddenLines) {
      run.console.printText(line);
      run.console.endConsoleLine();
    }
  } else {
    for (const std::string& line : whenForbidden) printWrapped(run.console, line);
  }
  endRun(exitFailure);
}

// One failed answer paid from the run's budget; the last ends the run with
// a message of the display's own.
void countDisplayRetry(Run& run, const FlashRange& request) {
  if (--run.retryBudget.remaining > 0) return;
  closeHexFile(run);
  run.console.endConsoleLine();
  run.console.printText("The chip's display of " + rangeText(request) +
                        " did not come whole, exiting");
  run.console.endConsoleLine();
  endRun(exitFailure);
}

std::vector<std::uint8_t> readRequest(Run& run, const FlashRange& request,
                                      const std::vector<std::string>& whenForbidden) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(request.size()));
  for (;;) {
    switch (askOnce(run, request, bytes)) {
      case Outcome::whole:
        return bytes;
      case Outcome::refused:
        endForbidden(run, whenForbidden);
      case Outcome::silent:
        // A P89C51RD+ whose security bit 2 is set answers a display so.
        if (securityBit2Set(run, place::displaySecurityRead)) endForbidden(run, whenForbidden);
        break;
      case Outcome::wrong:
        break;
    }
    run.console.printText(badResponse);
    run.console.endConsoleLine();
    countDisplayRetry(run, request);
    letLineFallQuiet(run, request);
  }
}

}  // namespace

bool securityBit2Set(Run& run, Place at) {
  const ChipRead read{ChipValue::securityBits,
                      "Security bits",
                      {.record = std::string(command::readSecurityBitsRecord)}};
  sendReadCommand(run, read.command, at);
  const ReadResult result = readResultOf(read, run.readBuffer);
  return result.kind == ReadResult::Kind::value && (result.value & command::securityBit2) != 0;
}

std::string displayRecord(const FlashRange& range) {
  const auto first = static_cast<unsigned>(range.first);
  const auto last = static_cast<unsigned>(range.last);
  const unsigned fields[] = {displayByteCount,
                             0,
                             0,
                             displayRecordType,
                             first >> 8 & 0xFF,
                             first & 0xFF,
                             last >> 8 & 0xFF,
                             last & 0xFF,
                             displayFunction};
  std::string record = ":";
  unsigned sum = 0;
  char pair[3];
  for (const unsigned byte : fields) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    record += pair;
    sum += byte;
  }
  std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(checksumFor(sum)));
  return record + pair;
}

std::string rangeText(const FlashRange& range) {
  return hexAddress(range.first) + "-" + hexAddress(range.last);
}

std::string hexAddress(long address) {
  char text[24];
  std::snprintf(text, sizeof text, "%04lX", address);
  return text;
}

std::string hexByte(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::optional<FlashRange> parseFlashRange(std::string_view text, long capacity) {
  if (text.size() != 2 * addressDigits + 1 || text[addressDigits] != rangeSeparator) {
    return std::nullopt;
  }
  long ends[2] = {0, 0};
  for (int end = 0; end < 2; ++end) {
    for (int i = 0; i < addressDigits; ++i) {
      const int digit =
          hexDigitValue(text[static_cast<std::size_t>(end * (addressDigits + 1) + i)]);
      if (digit < 0) return std::nullopt;
      ends[end] = ends[end] * 16 + digit;
    }
  }
  if (ends[0] > ends[1] || ends[1] >= capacity) return std::nullopt;
  return FlashRange{ends[0], ends[1]};
}

std::optional<DisplayLine> parseDisplayLine(std::string_view line) {
  DisplayLine result;
  std::size_t at = 0;
  for (int digits = 0; digits < addressDigits; ++at) {
    if (at == line.size()) return std::nullopt;
    const int digit = hexDigitValue(line[at]);
    if (digit < 0) continue;
    result.address = result.address * 16 + digit;
    ++digits;
  }
  int high = -1;  // the first digit of a pair, waiting for its second
  for (; at < line.size(); ++at) {
    const int digit = hexDigitValue(line[at]);
    if (digit < 0) {
      if (high >= 0) return std::nullopt;
    } else if (high < 0) {
      high = digit;
    } else {
      result.bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return result;
}

std::vector<std::uint8_t> displayFlash(Run& run, const FlashRange& range,
                                       const std::vector<std::string>& whenForbidden) {
  std::vector<std::uint8_t> flash;
  flash.reserve(static_cast<std::size_t>(range.size()));
  for (long first = range.first; first <= range.last; first += displayLimit) {
    const FlashRange request{first, std::min(range.last, first + displayLimit - 1)};
    const auto bytes = readRequest(run, request, whenForbidden);
    flash.insert(flash.end(), bytes.begin(), bytes.end());
    run.console.printText(".");
  }
  return flash;
}

}  // namespace romsend
