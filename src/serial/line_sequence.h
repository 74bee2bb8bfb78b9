#pragma once
// What the program does with the port's DTR and RTS lines, as data: a
// sequence of steps (line, level, pause) parsed once from its text, and the
// named wirings of boards, each only a pair of such texts.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace romsend {

enum class ModemLine { dtr, rts };

struct LineStep {
  std::optional<ModemLine> line;  // none: a pause alone
  bool raised = false;
  std::chrono::milliseconds pause{0};  // after the line is set

  bool operator==(const LineStep&) const = default;
};

using LineSequence = std::vector<LineStep>;

// Between the steps of a sequence's text.
inline constexpr char stepSeparator = ',';
// A line step without a number behind it waits this long: boards reset and
// sample their pins through RC networks and transistors.
inline constexpr std::chrono::milliseconds defaultStepPause{100};
// A longer pause is a typing error, not a board's need.
inline constexpr std::chrono::milliseconds longestStepPause{60000};

// Where a sequence's text goes wrong: the step's offset and length in the
// text (an empty step has length 0).
struct SequenceFault {
  std::size_t at = 0;
  std::size_t length = 0;
};

// "dtr", "rts" raise a line, "-dtr", "-rts" drop it (any letter case), a
// number is a pause in milliseconds (0 to longestStepPause); steps are
// separated by commas, and a line step not followed by a number pauses
// defaultStepPause. Fills `steps`, or tells where the text is wrong.
std::optional<SequenceFault> parseLineSequence(std::string_view text, LineSequence& steps);

// A board's wiring of DTR and RTS to the chip's RST and PSEN, by name: the
// sequence that puts the chip into its boot loader and the one that resets
// it into the user program.
struct BoardWiring {
  std::string_view name;
  std::string_view enter;
  std::string_view leave;
};

// Named by the line on RST, then the line on PSEN. Not inverted, a raised
// line puts its pin high; inverted (an RS-232 transceiver alone, or the
// active-low DTR and RTS pins of a logic-level adapter), low. RST is active
// high; the chip enters its loader when PSEN is low as RST falls, and the
// leave sequence releases PSEN before it pulses RST.
inline constexpr std::array<BoardWiring, 4> BoardWirings{{
    {"dtr-rts", "dtr,-rts,-dtr,rts", "rts,dtr,-dtr"},
    {"dtr-rts-inverted", "-dtr,rts,dtr,-rts", "-rts,-dtr,dtr"},
    {"rts-dtr", "rts,-dtr,-rts,dtr", "dtr,rts,-rts"},
    {"rts-dtr-inverted", "-rts,dtr,rts,-dtr", "-dtr,-rts,rts"},
}};

// The wiring of that name, in any letter case, or null.
const BoardWiring* findBoardWiring(std::string_view name);

// Whether any step of the sequence sets `line`.
bool names(const LineSequence& steps, ModemLine line);

}  // namespace romsend
