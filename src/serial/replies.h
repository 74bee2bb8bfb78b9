#pragma once
// Collecting the target's replies: the one-character answers to commands and
// the 18-character answers to read commands.

#include <cstdint>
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
// Waits until the reply is complete, for `waitTicks` clock ticks at most:
// "U", "X", "R" or "." followed by CR or LF, or by a short quiet time, is
// the reply; a further character passes it over. Wakes as characters
// arrive, so a reply costs its wire time, not a tick. Sets
// run.responseChar; at the time-out it holds what came in the last tick.
void waitResponse(Run& run, std::int64_t waitTicks = responsePolls);
// Right after a read command: fills run.readBuffer with the first 18
// characters as soon as they are there, then takes and drops the rest of
// the answer up to its line end.
void readReply(Run& run);

}  // namespace romsend
