#pragma once
// The console: an 80-column text screen written item by item. It remembers
// only the current column; an item that would run past column 80 starts a new
// line, unless it is longer than a whole line.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/console_device.h"

namespace romsend {

inline constexpr int consoleWidth = 80;

// Console text of a single-precision number: a sign position ("-" or a
// blank), at most 7 significant digits, no trailing blank. Values that would
// need more than 7 digits before or after the point use an exponent form:
// mantissa with its point after the first digit and trailing zeros dropped,
// "E", the exponent's sign and at least two digits (" 1.234568E+07",
// " 1E-08").
std::string formatNumber(float value);

// `text` and blanks up to `column` characters, with at least one blank: for
// listings whose second part lines up.
std::string paddedTo(std::string_view text, std::size_t column);

class Console;
// Writes `text` word by word, so that a line too long for the console (a
// long device path or file name in it) breaks between words, never inside
// one, and ends the line. The blanks between two words on one line stay as
// they are; a line it breaks onto begins with `indent` blanks. A word longer
// than a line stands alone on its lines.
void printWrapped(Console& console, std::string_view text, std::size_t indent = 0);

// Ends the run with `exitStatus` after its message: an open line ended
// first, then each of `lines` wrapped.
[[noreturn]] void refuse(Console& console, int exitStatus,
                         std::initializer_list<std::string_view> lines);

class Console {
 public:
  Console(ConsoleDevice& device, BreakFlag& breakFlag);

  // Each writes one item. A pending break request ends the run instead
  // (RunEnd with 128 + the signal's number), and the item is not written.
  void printText(std::string_view text);
  void printNumber(float value);  // formatNumber, then one blank
  // Always ends the line; not subject to the fit rule or the break request.
  void endConsoleLine();
  // A whole line, on a line of its own and broken between words where it is
  // too long, that no break request holds back: for what the user must
  // still be told after a break.
  void printFinalLine(std::string_view text);

  int column() const { return column_; }

  // Another console's transcript, laid out by the same rules already: written
  // as it stands, on a line of its own, whatever the break flag says.
  void printTranscript(std::string_view text);
  // Ends the console line where a text too long for it breaks: the same
  // line end on the screen, but the logical line goes on.
  void wrapLine();
  // From now on, `into` gets the text as it was printed, before the console
  // wrapped it: an explicit line end ends a line, a break between two words
  // is a blank, and an item the fit rule moved to a new line follows the
  // one before. What a report says, read back in one piece.
  void keepUnwrapped(std::string& into) { unwrapped_ = &into; }

 private:
  void writeItem(std::string_view item);
  // The item on the line by the fit rule, whatever the break flag says.
  void place(std::string_view item);

  ConsoleDevice& device_;
  BreakFlag& breakFlag_;
  int column_ = 0;  // characters on the current line; consoleWidth: waiting at its end
  std::string* unwrapped_ = nullptr;
};

}  // namespace romsend
