#pragma once
// Several boards at once: a thread for each port, and this one to draw them.
// The threads share nothing but what they only read (the prepared job) and
// the count of boards wanted; each board is a run of its own.

#include <string>
#include <vector>

#include "run/production.h"

namespace romsend {

// Serves every port at once, each on a thread of its own with a serial
// device of its own, and shows them on the run's console while they go: on
// a terminal one line a port, kept up to date in place (the port, the phase
// and how far, or the result); elsewhere a line a board as it ends. The JSON
// lines and the log lines are written here as well, by this thread alone.
// Returns every board's result, port by port, in order.
std::vector<BoardResult> serveAtOnce(Run& run, const PreparedJob& job,
                                     const std::vector<std::string>& ports, WantedBoards& wanted,
                                     ResultsSink& sink);

}  // namespace romsend
