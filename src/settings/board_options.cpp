#include "settings/board_options.h"

#include <algorithm>

#include "run/run_error.h"
#include "settings/command_line.h"

namespace romsend {

namespace {

// The options as messages show them.
constexpr std::string_view enterOption = "--enter=";
constexpr std::string_view leaveOption = "--leave=";
constexpr std::string_view boardOption = "--board=";

// A sequence that is not one: the option with the step marked under it,
// then what a step may be.
constexpr std::string_view badSequenceLead = "Bad line sequence: ";
constexpr char stepMarker = '^';
constexpr std::string_view sequenceHelp[] = {
    "Steps, separated by commas: dtr, rts (raise the line), -dtr, -rts (drop it),",
    "or a pause in milliseconds, 0 to 60000 (100 after a line step by default).",
};
static_assert(longestStepPause.count() == 60000 && defaultStepPause.count() == 100,
              "sequenceHelp names both");

// A board name that is not one: the option, then the names there are.
constexpr std::string_view unknownBoardLead = "Unknown board wiring: ";
constexpr std::string_view knownBoardsLead = "The wirings romsend knows:";

// Where a text cut to fit the console was cut.
constexpr std::string_view cutMark = "...";

void printLine(Console& console, std::string_view line) {
  console.printText(line);
  console.endConsoleLine();
}

// The option as a refusal spells it: as typed, or as its file's line.
std::string spelledAs(const BoardOptionText& text, std::string_view option) {
  return text.spelled.empty() ? std::string(option) : text.spelled;
}

void parseOrRefuse(Console& console, const BoardOptionText& source, std::string_view option,
                   std::string_view text, LineSequence& steps) {
  if (text.empty()) {
    steps.clear();
    return;
  }
  const auto fault = parseLineSequence(text, steps);
  if (!fault) return;
  const std::string spelled = spelledAs(source, option);
  const MarkedText marked =
      markedOption(source.prefix + std::string(badSequenceLead), spelled + std::string(text),
                   spelled.size() + fault->at, fault->length);
  printLine(console, marked.text);
  printLine(console, marked.marker);
  for (const std::string_view line : sequenceHelp) printLine(console, line);
  endRun(exitBadCommandLine);
}

[[noreturn]] void refuseBoard(Console& console, const BoardOptionText& source,
                              std::string_view name) {
  console.printText(source.prefix + std::string(unknownBoardLead));
  console.printText(spelledAs(source, boardOption) + std::string(name));
  console.endConsoleLine();
  console.printText(knownBoardsLead);
  for (std::size_t i = 0; i < BoardWirings.size(); ++i) {
    const bool last = i + 1 == BoardWirings.size();
    console.printText(" " + std::string(BoardWirings[i].name) + (last ? "" : ","));
  }
  console.endConsoleLine();
  endRun(exitBadCommandLine);
}

bool namesNoBoard(std::string_view name) { return lowerCaseLetters(name) == noBoardName; }

}  // namespace

MarkedText markedOption(std::string_view prefix, std::string_view option, std::size_t at,
                        std::size_t length) {
  const std::size_t width = static_cast<std::size_t>(consoleWidth);
  const std::size_t marked = std::max<std::size_t>(length, 1);
  // An empty step at the very end is marked one column behind the text.
  const std::size_t behind = at == option.size() ? 1 : 0;
  std::size_t start = 0;
  std::size_t shown = option.size();
  bool cutBefore = false;
  bool cutAfter = false;
  if (prefix.size() + std::max(option.size(), at + marked) > width) {
    // A window of the option that shows the step, its cut ends marked.
    const std::size_t room = width - prefix.size();
    const std::size_t oneCut = room - cutMark.size();
    const std::size_t twoCuts = oneCut - cutMark.size();
    // As much of the step as any window shows, centred where it can be.
    const std::size_t visible = std::min(marked, twoCuts);
    if (at + visible <= oneCut) {
      shown = oneCut;
      cutAfter = true;
    } else if (at + oneCut >= option.size() + behind) {
      shown = oneCut - behind;
      start = option.size() - shown;
      cutBefore = true;
    } else {
      shown = twoCuts;
      start = std::clamp(at - std::min(at, (shown - visible) / 2), std::size_t{1},
                         option.size() - shown - 1);
      cutBefore = cutAfter = true;
    }
  }
  const std::string lead(cutBefore ? cutMark : "");
  const std::size_t count = std::min(marked, std::max<std::size_t>(start + shown - at, 1));
  return {
      std::string(prefix) + lead + std::string(option.substr(start, shown)) +
          std::string(cutAfter ? cutMark : ""),
      std::string(prefix.size() + lead.size() + at - start, ' ') + std::string(count, stepMarker)};
}

void planSequences(Console& console, const Settings& settings, const BoardOptionText& board,
                   const BoardOptionText& enter, const BoardOptionText& leave,
                   LineSequence& enterLines, LineSequence& leaveLines) {
  std::string_view enterText;
  std::string_view leaveText;
  if (!settings.boardName.empty() && !namesNoBoard(settings.boardName)) {
    const BoardWiring* wiring = findBoardWiring(settings.boardName);
    if (wiring == nullptr) refuseBoard(console, board, settings.boardName);
    enterText = wiring->enter;
    leaveText = wiring->leave;
  }
  if (!settings.enterSequence.empty()) enterText = settings.enterSequence;
  if (!settings.leaveSequence.empty()) leaveText = settings.leaveSequence;
  // A board's own sequences always parse: only one the user wrote fails.
  parseOrRefuse(console, enter, enterOption, enterText, enterLines);
  parseOrRefuse(console, leave, leaveOption, leaveText, leaveLines);
}

}  // namespace romsend
