#pragma once
// Collecting the target's replies: the one-character answers to commands and
// the answers to read commands.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace romsend {

struct Run;
class SerialPort;

// The last character received other than CR and LF (or empty).
using ResponseChar = std::string;
// What came back for a read command: its echo, the value and the line end.
using ReadBuffer = std::string;

inline constexpr int responsePolls = 54;  // 3 s of clock ticks
// The longest answer to a command: "X" CR LF CR LF (the T89C51RD2 doubles
// the line end); a read's value "HH." CR LF is as long.
inline constexpr std::size_t longestAnswer = 5;

// What a wait for the loader's answer expects on the line, and so how long
// it may take: its own ticks, plus the time the command still has to go,
// the echo and the answer take at the port's rate. At 110 baud a 16-byte
// record alone takes 4 s; the 3 s are for the chip, after all of that.
struct AnswerWait {
  std::size_t sent = 0;  // characters just written: the record and its CR
  std::size_t echo = 0;  // characters the loader echoes before it answers
  std::size_t answer = longestAnswer;
  std::int64_t ticks = responsePolls;
};

// When a wait that starts now ends at the latest.
Clock::Duration answerDeadline(SerialPort& port, const AnswerWait& wait);

// Empties the receive buffer; run.responseChar keeps the last character that
// matters. A device that keeps sending more than the buffer holds is error
// 69.
void drainInput(Run& run);
// Right after a command has been written: waits until its answer is
// complete, at most until answerDeadline. The first `echo` characters that
// come are the echo (together with whatever an earlier answer left on the
// line), and nothing in them answers; then "U", "X", "R", ".", "P" or "L"
// followed by CR or LF, or by a short quiet time, is the answer, and any
// other character before then passes it over. Wakes as characters arrive,
// so an answer costs its wire time, not a tick. Sets run.responseChar; at
// the time-out it holds what came after the echo in the last tick, or
// nothing. More characters than the echo and a whole receive buffer is a
// flood: error 69. True when an answer came; false when the wait gave up.
bool waitResponse(Run& run, const AnswerWait& wait = {});
// Right after a read command has been written: run.readBuffer gets
// everything that comes, up to the line end that follows the answer behind
// the echo. False when that line end has not come by answerDeadline (the
// answer came short); run.readBuffer then holds what did come.
bool readReply(Run& run, const AnswerWait& wait);
// Before a command goes out again after a failed answer: lets in the rest
// of that answer, or one that comes late, and drops it, until the line has
// been quiet for a few character times.
void settleLine(Run& run);

}  // namespace romsend
