#pragma once
// The values of the options of the board's DTR and RTS lines (--board,
// --enter, --leave), checked and parsed once, before anything is opened.

#include <string>
#include <string_view>

#include "run/console.h"
#include "serial/line_sequence.h"
#include "settings/settings.h"

namespace romsend {

// The board that has no wiring: --board=none undoes a settings file's.
inline constexpr std::string_view noBoardName = "none";

// How a refusal names an option's value: as the command line has it
// ("--enter=" before the value), or as a settings file's line (a prefix
// "./romsend.cfg:4: ", then "enter = ").
struct BoardOptionText {
  std::string prefix;
  std::string spelled;
};

// The sequences the settings give: an explicit enter or leave sequence in
// place of the board's own. A bad sequence or an unknown board: a message,
// and the run ends (exit 2).
void planSequences(Console& console, const Settings& settings, const BoardOptionText& board,
                   const BoardOptionText& enter, const BoardOptionText& leave,
                   LineSequence& enterLines, LineSequence& leaveLines);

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
