#pragma once
// The board's DTR and RTS lines over a run: the sequences the options give
// (--board, --enter, --leave) and how the port uses its lines
// (--no-handshake, and the lines a sequence drives).

#include <string>
#include <string_view>

namespace romsend {

struct Run;

// Parses the run's sequences into run.enterLines and run.leaveLines and sets
// the port's use of its lines. An explicit --enter or --leave takes the
// place of the board's. A bad sequence or an unknown board: a message, and
// the run ends (exit 1) before anything is opened.
void planBoardLines(Run& run);

// The enter sequence, right after the port has opened.
void enterBootLoader(Run& run);

// The leave sequence, before the port closes. A break ends it at once (the
// user wants the run stopped, not the board reset), before its first step
// when it was asked for earlier: RunEnd with the break's status. Skipped
// when the device has gone away (nothing would reach the board).
void leaveBootLoader(Run& run);

// The refusal of a bad sequence: the option as typed, with a marker under
// the step at [at, at + length), cut to fit the console; the marker's line
// follows it. Exposed for tests.
struct MarkedText {
  std::string text;
  std::string marker;
};
MarkedText markedOption(std::string_view prefix, std::string_view option, std::size_t at,
                        std::size_t length);

}  // namespace romsend
