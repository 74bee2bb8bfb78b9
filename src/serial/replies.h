#pragma once
// Collecting the target's replies: the one-character answers to commands and
// the 18-character answers to read commands.

#include <string>

namespace romsend {

struct Run;

// The last character received other than CR and LF (or empty).
using ResponseChar = std::string;
// The 18 characters answering a read command.
using ReadBuffer = std::string;

inline constexpr int responsePolls = 54;  // 3 s of clock ticks
inline constexpr std::size_t readReplyLength = 18;

// Empties the receive buffer; run.responseChar keeps the last character that
// matters.
void drainInput(Run& run);
// Waits, for 54 ticks at most, until run.responseChar holds "U", "X", "R"
// or ".".
void waitResponse(Run& run);
// Right after a read command: fills run.readBuffer with 18 characters and
// drains the rest.
void readReply(Run& run);

}  // namespace romsend
