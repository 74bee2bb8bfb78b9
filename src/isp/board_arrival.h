#pragma once
// A production loop's wait on a port for the board to program: one that is
// already there at the first, and after each board, until that board has
// gone (it no longer answers, or the port itself went away and came back)
// and the next one answers. Nothing of it shows on the console.

#include <string_view>

namespace romsend {

struct Run;

// Opens the port with `portOpenText` once it is there (a port that does not
// exist is looked for again every half second) and plays the enter
// sequence; for run.arrival afterAnother, waits until the board before has
// gone: it answers no quiet ping for a second, or its port vanished (and
// the port is awaited again). Then the enter sequence once more, and a
// quiet ping every half second, with no retry limit, until a chip answers
// and a place among the boards wanted is taken (run.claims). No board
// wanted any more: the run ends with exitSuccess before its job has begun
// (run.progress.job stays none).
void awaitBoard(Run& run, std::string_view portOpenText);

}  // namespace romsend
