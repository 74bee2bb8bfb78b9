#include "run/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/run_error.h"

namespace romsend {

namespace {

constexpr int significantDigits = 7;

// The value rounded to 7 significant digits: its digits without trailing
// zeros and the power of ten of the first one (d.ddd x 10^exponent).
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

DecimalForm roundToSignificant(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*e", significantDigits - 1, static_cast<double>(value));
  // text is d.dddddde[+-]xx
  DecimalForm form;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') form.digits.push_back(*p);
  }
  form.exponent = std::atoi(p + 1);
  while (form.digits.size() > 1 && form.digits.back() == '0') {
    form.digits.pop_back();
  }
  return form;
}

}  // namespace

std::string formatNumber(float value) {
  std::string text(1, value < 0 ? '-' : ' ');
  if (value == 0) return text + "0";
  const DecimalForm form = roundToSignificant(value < 0 ? -value : value);
  const int count = static_cast<int>(form.digits.size());
  const int before = form.exponent + 1;  // digits before the point
  const int after = count - before;      // digits after the point
  if (before <= significantDigits && after <= significantDigits) {
    if (before > 0) {
      text += form.digits.substr(0, static_cast<std::size_t>(std::min(before, count)));
      if (before > count) text.append(static_cast<std::size_t>(before - count), '0');
      if (after > 0) text += "." + form.digits.substr(static_cast<std::size_t>(before));
    } else {
      text += "." + std::string(static_cast<std::size_t>(-before), '0') + form.digits;
    }
    return text;
  }
  text += form.digits.substr(0, 1);
  if (count > 1) text += "." + form.digits.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", form.exponent < 0 ? '-' : '+',
                std::abs(form.exponent));
  return text + exponent;
}

std::string paddedTo(std::string_view text, std::size_t column) {
  std::string padded(text);
  padded.resize(std::max(column, padded.size() + 1), ' ');
  return padded;
}

namespace {

// Writes `text` word by word through `item`, so that a line too long for
// the console breaks between words, never inside one, and ends the line;
// see printWrapped.
template <typename WriteItem>
void writeWrapped(Console& console, std::string_view text, std::size_t indent, WriteItem item) {
  const auto width = static_cast<std::size_t>(consoleWidth);
  const std::string margin(std::min(indent, width - 1), ' ');
  bool first = true;
  bool aloneBefore = false;  // the word before filled lines of its own
  for (std::size_t at = 0;;) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view gap = text.substr(at, start - at);
    const std::string_view word = text.substr(start, end - start);
    at = end;
    const auto column = static_cast<std::size_t>(console.column());
    if (word.size() > width - margin.size()) {
      // Too long for any line: on lines of its own, wrapped where the
      // console wraps it.
      if (column > 0) console.wrapLine();
      item(word);
      aloneBefore = true;
    } else if (aloneBefore || (!first && column + gap.size() + word.size() > width)) {
      // The blanks between two words go only where the next word fits.
      console.wrapLine();
      item(margin + std::string(word));
      aloneBefore = false;
    } else {
      item(std::string(gap) + std::string(word));
    }
    first = false;
  }
  console.endConsoleLine();
}

}  // namespace

void printWrapped(Console& console, std::string_view text, std::size_t indent) {
  writeWrapped(console, text, indent,
               [&console](std::string_view item) { console.printText(item); });
}

void refuse(Console& console, int exitStatus, std::initializer_list<std::string_view> lines) {
  if (console.column() != 0) console.endConsoleLine();
  for (const std::string_view line : lines) printWrapped(console, line);
  endRun(exitStatus);
}

Console::Console(ConsoleDevice& device, BreakFlag& breakFlag)
    : device_(device), breakFlag_(breakFlag) {}

void Console::printText(std::string_view text) { writeItem(text); }

void Console::printNumber(float value) { writeItem(formatNumber(value) + " "); }

void Console::endConsoleLine() {
  device_.write("\n");
  column_ = 0;
  if (unwrapped_ != nullptr) unwrapped_->push_back('\n');
}

void Console::printTranscript(std::string_view text) {
  if (text.empty()) return;
  if (column_ != 0) endConsoleLine();
  device_.write(text);
  if (unwrapped_ != nullptr) *unwrapped_ += text;
  const auto lastLineEnd = text.rfind('\n');
  column_ = static_cast<int>(lastLineEnd == std::string_view::npos ? text.size()
                                                                   : text.size() - lastLineEnd - 1);
}

void Console::wrapLine() {
  device_.write("\n");
  column_ = 0;
  if (unwrapped_ != nullptr) unwrapped_->push_back(' ');
}

void Console::printFinalLine(std::string_view text) {
  if (column_ != 0) endConsoleLine();
  writeWrapped(*this, text, 0, [this](std::string_view item) { place(item); });
}

void Console::writeItem(std::string_view item) {
  if (int signal = breakFlag_.pendingSignal(); signal != 0) {
    endRun(exitSignalBase + signal);
  }
  place(item);
}

void Console::place(std::string_view item) {
  const auto length = static_cast<int>(item.size());
  if (column_ > 0 && column_ + length > consoleWidth && length <= consoleWidth) {
    device_.write("\n");
    column_ = 0;
  }
  if (unwrapped_ != nullptr) *unwrapped_ += item;
  // A character written in column 80 leaves the cursor at the end of the
  // line, as a terminal does; only a further character goes to the next
  // line. So a line of exactly 80 characters and its line end are one line.
  std::string out;
  out.reserve(item.size() + 2);
  for (char c : item) {
    if (column_ == consoleWidth) {
      out.push_back('\n');
      column_ = 0;
    }
    out.push_back(c);
    ++column_;
  }
  device_.write(out);
}

}  // namespace romsend
