#pragma once
// The board's DTR and RTS lines over a run: the sequences the options give
// (--board, --enter, --leave) and how the port uses its lines
// (--no-handshake, and the lines a sequence drives).

#include "settings/board_options.h"

namespace romsend {

struct Run;

// Sets the port's use of its lines from the run's sequences (run.enterLines
// and run.leaveLines, as the settings gave them) and --no-handshake.
void planBoardLines(Run& run);

// The enter sequence, right after the port has opened.
void enterBootLoader(Run& run);

// The leave sequence, before the port closes. A break ends it at once (the
// user wants the run stopped, not the board reset), before its first step
// when it was asked for earlier: RunEnd with the break's status. Skipped
// when the device has gone away (nothing would reach the board).
void leaveBootLoader(Run& run);

}  // namespace romsend
