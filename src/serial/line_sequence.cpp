#include "serial/line_sequence.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace romsend {

namespace {

// Before a line's name: the step drops the line instead of raising it.
constexpr char dropMark = '-';

struct LineName {
  std::string_view name;
  ModemLine line;
};
constexpr std::array<LineName, 2> lineNames{{{"dtr", ModemLine::dtr}, {"rts", ModemLine::rts}}};

bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<LineStep> lineStep(std::string_view word) {
  const bool drop = !word.empty() && word.front() == dropMark;
  if (drop) word.remove_prefix(1);
  for (const LineName& known : lineNames) {
    if (sameLetters(word, known.name)) return LineStep{known.line, !drop, defaultStepPause};
  }
  return std::nullopt;
}

// Milliseconds, digits only, at most longestStepPause.
std::optional<std::chrono::milliseconds> pauseOf(std::string_view word) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return std::nullopt;
  }
  const auto longest = static_cast<std::uint64_t>(longestStepPause.count());
  std::uint64_t value = 0;
  for (const char c : word) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > longest) return std::nullopt;
  }
  return std::chrono::milliseconds(value);
}

}  // namespace

std::optional<SequenceFault> parseLineSequence(std::string_view text, LineSequence& steps) {
  steps.clear();
  bool afterLineStep = false;  // a number here is that step's own pause
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(stepSeparator, start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (const auto step = lineStep(word)) {
      steps.push_back(*step);
      afterLineStep = true;
    } else if (const auto pause = pauseOf(word)) {
      if (afterLineStep) {
        steps.back().pause = *pause;
      } else {
        steps.push_back(LineStep{std::nullopt, false, *pause});
      }
      afterLineStep = false;
    } else {
      steps.clear();
      return SequenceFault{start, word.size()};
    }
    if (end == text.size()) return std::nullopt;
    start = end + 1;
  }
}

const BoardWiring* findBoardWiring(std::string_view name) {
  for (const BoardWiring& wiring : BoardWirings) {
    if (sameLetters(name, wiring.name)) return &wiring;
  }
  return nullptr;
}

bool names(const LineSequence& steps, ModemLine line) {
  return std::any_of(steps.begin(), steps.end(),
                     [line](const LineStep& step) { return step.line == line; });
}

}  // namespace romsend
