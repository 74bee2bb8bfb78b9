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
// the console breaks between words, and ends the line.
template <typename WriteItem>
void writeWrapped(Console& console, std::string_view text, WriteItem item) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    if (start > 0) {
      // The blank between two words goes only where the next word fits.
      if (console.column() + 1 + static_cast<int>(word.size()) > consoleWidth) {
        console.endConsoleLine();
      } else {
        item(" ");
      }
    }
    item(word);
    start = blank + 1;
  }
  console.endConsoleLine();
}

}  // namespace

void printWrapped(Console& console, std::string_view text) {
  writeWrapped(console, text, [&console](std::string_view item) { console.printText(item); });
}

Console::Console(ConsoleDevice& device, BreakFlag& breakFlag)
    : device_(device), breakFlag_(breakFlag) {}

void Console::printText(std::string_view text) { writeItem(text); }

void Console::printNumber(float value) { writeItem(formatNumber(value) + " "); }

void Console::endConsoleLine() {
  device_.write("\n");
  column_ = 0;
}

void Console::printFinalLine(std::string_view text) {
  if (column_ != 0) endConsoleLine();
  writeWrapped(*this, text, [this](std::string_view item) { place(item); });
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
    endConsoleLine();
  }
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
