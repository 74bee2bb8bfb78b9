#include "run/board_lines.h"

#include <algorithm>

#include "run/run.h"
#include "serial/line_sequence.h"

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

void parseOrRefuse(Run& run, std::string_view option, std::string_view text, LineSequence& steps) {
  if (text.empty()) {
    steps.clear();
    return;
  }
  const auto fault = parseLineSequence(text, steps);
  if (!fault) return;
  const MarkedText marked = markedOption(badSequenceLead, std::string(option) + std::string(text),
                                         option.size() + fault->at, fault->length);
  printLine(run.console, marked.text);
  printLine(run.console, marked.marker);
  for (const std::string_view line : sequenceHelp) printLine(run.console, line);
  endRun(exitFailure);
}

[[noreturn]] void refuseBoard(Run& run) {
  run.console.printText(unknownBoardLead);
  run.console.printText(std::string(boardOption) + run.settings.boardName);
  run.console.endConsoleLine();
  run.console.printText(knownBoardsLead);
  for (std::size_t i = 0; i < BoardWirings.size(); ++i) {
    const bool last = i + 1 == BoardWirings.size();
    run.console.printText(" " + std::string(BoardWirings[i].name) + (last ? "" : ","));
  }
  run.console.endConsoleLine();
  endRun(exitFailure);
}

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

void planBoardLines(Run& run) {
  const Settings& settings = run.settings;
  std::string_view enter;
  std::string_view leave;
  if (!settings.boardName.empty()) {
    const BoardWiring* wiring = findBoardWiring(settings.boardName);
    if (wiring == nullptr) refuseBoard(run);
    enter = wiring->enter;
    leave = wiring->leave;
  }
  if (!settings.enterSequence.empty()) enter = settings.enterSequence;
  if (!settings.leaveSequence.empty()) leave = settings.leaveSequence;
  parseOrRefuse(run, enterOption, enter, run.enterLines);
  parseOrRefuse(run, leaveOption, leave, run.leaveLines);

  // A line that a sequence drives belongs to the board: it is not raised
  // as the port opens, and its partner is not awaited.
  const auto driven = [&run](ModemLine line) {
    return names(run.enterLines, line) || names(run.leaveLines, line);
  };
  const bool dtr = driven(ModemLine::dtr);
  const bool rts = driven(ModemLine::rts);
  run.port.setLineUse(LineUse{.raiseDtr = !dtr,
                              .raiseRts = !rts,
                              .awaitDsr = !settings.noHandshake && !dtr,
                              .awaitCts = !settings.noHandshake && !rts});
}

void enterBootLoader(Run& run) { run.port.playLines(run.enterLines); }

void leaveBootLoader(Run& run) {
  if (run.leaveLines.empty() || !run.port.isOpen() || run.port.lost()) return;
  // A break already asked for ends it before its first step.
  run.port.playLines(run.leaveLines);
}

}  // namespace romsend
