// The command line of a Windows process into the program's arguments: the
// program's own name left out, the rest split as CommandLineToArgvW splits
// it, in UTF-8.

#include "platform/windows/command_tail.h"

#include <gtest/gtest.h>
// shellapi.h needs the types of windows.h.
#include <windows.h>
//
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/windows/wide_text.h"

namespace romsend {
namespace {

using Words = std::vector<std::wstring>;

// The system's own split, without the program's name.
Words systemSplit(const std::wstring& commandLine) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(commandLine.c_str(), &count);
  Words split(words + 1, words + count);
  LocalFree(words);
  return split;
}

struct Case {
  const wchar_t* tail;
  Words arguments;
};

// The rules, each with the line that shows it.
const Case tails[] = {
    {L"", {}},
    {L"   ", {}},
    {L"blink.hex com3 at 57600 baud", {L"blink.hex", L"com3", L"at", L"57600", L"baud"}},
    {L"  a \t b\t\tc  ", {L"a", L"b", L"c"}},
    {L"\"my file.hex\" com3", {L"my file.hex", L"com3"}},
    {L"\"C:\\Program Files\\x.hex\"", {L"C:\\Program Files\\x.hex"}},
    {L"C:\\\"Program Files\"\\x.hex", {L"C:\"Program", L"Files\\x.hex"}},
    {L"C:\\work\\blink.hex", {L"C:\\work\\blink.hex"}},
    {L"\"C:\\my work\\\\\" com3", {L"C:\\my work\\", L"com3"}},
    {L"a\\\"b", {L"a\"b"}},
    {L"a\\\\\"b c\"", {L"a\\b c"}},
    {L"a\\\\\\\"b", {L"a\\\"b"}},
    {L"a\\\\b\\", {L"a\\\\b\\"}},
    {L"\"\"", {L""}},
    {L"a \"\" b", {L"a", L"", L"b"}},
    {L"\"a\"\"b\"", {L"a\"b"}},
    {L"\"a\"\"\"b", {L"a\"b"}},
    {L"a\"\"\"b c\"", {L"a\"b", L"c"}},
    {L"\"\"\"\"\"\"", {L"\"\""}},
    {L"\\\"\"\" x", {L"\"", L"x"}},
    {L"\"unclosed quote at the end", {L"unclosed quote at the end"}},
    {L"gr\u00fc\u00dfe.hex \u6587\u4ef6.hex", {L"gr\u00fc\u00dfe.hex", L"\u6587\u4ef6.hex"}},
};

TEST(CommandTail, SplitsByTheSystemsRules) {
  for (const Case& c : tails) {
    EXPECT_EQ(splitCommandTail(c.tail), c.arguments) << utf8FromWide(c.tail);
  }
}

TEST(CommandTail, SplitsAsTheSystemItselfDoes) {
  for (const Case& c : tails) {
    EXPECT_EQ(splitCommandTail(c.tail), systemSplit(std::wstring(L"romsend.exe ") + c.tail))
        << utf8FromWide(c.tail);
  }
}

TEST(CommandTail, TheProgramsOwnNameIsLeftOut) {
  const Case lines[] = {
      {L"romsend.exe blink.hex com3", {L"blink.hex", L"com3"}},
      {L"romsend", {}},
      {L"romsend   \t", {}},
      {L"\"C:\\Program Files\\romsend\\romsend.exe\" blink.hex", {L"blink.hex"}},
      {L"\"C:\\Tools\\romsend.exe\"blink.hex com3", {L"blink.hex", L"com3"}},
      // No rule but the first blank applies to an unquoted name.
      {L"C:\\a\\\"b\\romsend.exe c", {L"c"}},
  };
  for (const Case& c : lines) {
    EXPECT_EQ(splitCommandTail(commandTailOf(c.tail)), c.arguments) << utf8FromWide(c.tail);
    EXPECT_EQ(splitCommandTail(commandTailOf(c.tail)), systemSplit(c.tail)) << utf8FromWide(c.tail);
  }
}

TEST(CommandTail, TheArgumentsAreThoseOfTheProcesssOwnCommandLineInUtf8) {
  std::vector<std::string> expected;
  for (const std::wstring& word : systemSplit(GetCommandLineW())) {
    expected.push_back(utf8FromWide(word));
  }
  EXPECT_EQ(commandArguments(0, nullptr), expected);
}

TEST(WideText, Utf8AndUtf16ConvertBothWays) {
  const std::string utf8 =
      "gr\xc3\xbc\xc3\x9f"
      "e \xe6\x96\x87 \xf0\x9f\x98\x80.hex";
  const std::wstring utf16 = L"gr\u00fc\u00dfe \u6587 \U0001F600.hex";
  EXPECT_EQ(wideFromUtf8(utf8), utf16);
  EXPECT_EQ(utf8FromWide(utf16), utf8);
  EXPECT_EQ(wideFromUtf8(""), L"");
  // Bytes that are no UTF-8 stand as U+FFFD, never cut the text short.
  EXPECT_EQ(wideFromUtf8("a\xff"
                         "b"),
            L"a\uFFFDb");
}

}  // namespace
}  // namespace romsend
