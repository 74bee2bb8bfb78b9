#include "run/console.h"

#include <gtest/gtest.h>

#include "run/run_error.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::CapturedConsole;
using testing::ManualBreak;

TEST(FormatNumber, PlainAndExponentForms) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {9600, " 9600"},
      {22, " 22"},
      {11.0592f, " 11.0592"},
      {0, " 0"},
      {0.5f, " .5"},
      {0.05f, " .05"},
      {1.5f, " 1.5"},
      {-5, "-5"},
      {57600, " 57600"},
      {115200, " 115200"},
      {9999999, " 9999999"},
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {0.1234567f, " .1234567"},
      {0.00012345f, " 1.2345E-04"},
      {1234567.5f, " 1234568"},
      {65535.5f, " 65535.5"},
      {3.4e38f, " 3.4E+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

TEST(Console, ItemsShareALineUntilEnded) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  console.printText("at");
  console.printNumber(9600);
  console.printText("baud");
  console.endConsoleLine();
  console.endConsoleLine();
  EXPECT_EQ(out.text(), "at 9600 baud\n\n");
}

TEST(Console, AnItemThatDoesNotFitStartsANewLine) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  console.printText(std::string(75, 'a'));
  console.printText("123456");  // would end in column 81
  EXPECT_EQ(out.text(), std::string(75, 'a') + "\n123456");
  EXPECT_EQ(console.column(), 6);
}

TEST(Console, ALineOfExactlyEightyColumnsWrapsOnlyWhenAFurtherCharacterComes) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  console.printText(std::string(79, 'a'));
  console.printText(".");
  EXPECT_EQ(out.text(), std::string(79, 'a') + ".");  // the cursor waits at the end
  console.printText(".");
  EXPECT_EQ(out.text(), std::string(79, 'a') + ".\n.");
  out.clear();
  // Ended there, it is one line: no blank line behind it.
  Console second(out, noBreak);
  second.printText(std::string(80, 'b'));
  second.endConsoleLine();
  second.printText("next");
  EXPECT_EQ(out.text(), std::string(80, 'b') + "\nnext");
  out.clear();
  // The opening line of the demo: exactly 80 characters with a 10-character
  // device, then the line end of the integrity check.
  Console third(out, noBreak);
  for (const char* item : {"Opening file...", "Opening ", "/dev/pts/0: 57600,N,8,1", "...",
                           "Integrity checking .HEX file..."}) {
    third.printText(item);
  }
  third.endConsoleLine();
  third.printText("Sending autobaud ping...");
  EXPECT_EQ(out.text(),
            "Opening file...Opening /dev/pts/0: 57600,N,8,1...Integrity checking .HEX file...\n"
            "Sending autobaud ping...");
}

TEST(Console, AnItemLongerThanALineAtTheEndOfAFullLineStartsOnTheNext) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  console.printText(std::string(80, 'a'));
  console.printText(std::string(81, 'b'));
  EXPECT_EQ(out.text(), std::string(80, 'a') + "\n" + std::string(80, 'b') + "\nb");
  EXPECT_EQ(console.column(), 1);
}

TEST(Console, AnItemLongerThanALineIsSplitAtTheScreenWidth) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  console.printText("xy");
  console.printText(std::string(100, 'c'));
  EXPECT_EQ(out.text(), "xy" + std::string(78, 'c') + "\n" + std::string(22, 'c'));
}

// Lines of plain words never break inside a word, whatever the names in
// them; a word longer than a line stands on lines of its own.
TEST(PrintWrapped, BreaksBetweenWordsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t indent;
    std::string shown;
  };
  const std::string x79(79, 'x');
  const std::string w100(100, 'w');
  const Case cases[] = {
      {"Fits", "a b  c", 0, "a b  c\n"},
      {"LeadingBlanksStay", "  a", 0, "  a\n"},
      {"BreaksAtTheLastBlankThatFits", x79 + " yy zz", 0, x79 + "\nyy zz\n"},
      {"ABrokenLineIsIndented", x79 + " yy zz", 4, x79 + "\n    yy zz\n"},
      {"EightyColumnsAreOneLine", std::string(78, 'x') + " y", 0, std::string(78, 'x') + " y\n"},
      {"ALongWordStandsAlone", "ab " + w100 + " cd", 2,
       "ab\n" + std::string(80, 'w') + "\n" + std::string(20, 'w') + "\n  cd\n"},
      {"ALongWordFirst", w100, 0, std::string(80, 'w') + "\n" + std::string(20, 'w') + "\n"},
  };
  for (const Case& c : cases) {
    testing::CapturedConsole out;
    NoBreak noBreak;
    Console console(out, noBreak);
    printWrapped(console, c.text, c.indent);
    EXPECT_EQ(out.text(), c.shown) << c.name;
  }
}

TEST(Console, ABreakRequestStopsTheNextItemButNotALineEnd) {
  CapturedConsole out;
  ManualBreak breakKey;
  Console console(out, breakKey);
  console.printText("one");
  breakKey.request(2);
  console.endConsoleLine();
  try {
    console.printText("two");
    FAIL() << "the item was written";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitStatus, 130);
  }
  EXPECT_EQ(out.text(), "one\n");
}

}  // namespace
}  // namespace romsend
