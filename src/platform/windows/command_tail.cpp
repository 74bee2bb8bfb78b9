#include "platform/windows/command_tail.h"

namespace romsend {

namespace {

constexpr wchar_t quote = L'"';
constexpr wchar_t backslash = L'\\';

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::size_t runLength(std::wstring_view text, std::size_t at, wchar_t c) {
  std::size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

// A run of grouping quotes. `quotes` counts them from where a quoted part
// began: 1 inside it, 0 outside; the third in a row is a literal quote, and
// a run that stops at the second has closed the part.
void takeQuotes(std::size_t count, int& quotes, std::wstring& argument) {
  for (; count > 0; --count) {
    if (++quotes == 3) {
      argument.push_back(quote);
      quotes = 0;
    }
  }
  if (quotes == 2) quotes = 0;
}

}  // namespace

std::wstring_view commandTailOf(std::wstring_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine.front() == quote) {
    const std::size_t closing = commandLine.find(quote, 1);
    at = closing == std::wstring_view::npos ? commandLine.size() : closing + 1;
  } else {
    while (at < commandLine.size() && !isBlank(commandLine[at])) ++at;
  }
  while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
  return commandLine.substr(at);
}

std::vector<std::wstring> splitCommandTail(std::wstring_view tail) {
  std::vector<std::wstring> arguments;
  std::size_t at = 0;
  while (at < tail.size() && isBlank(tail[at])) ++at;
  while (at < tail.size()) {
    std::wstring argument;
    int quotes = 0;
    while (at < tail.size() && (quotes != 0 || !isBlank(tail[at]))) {
      if (tail[at] == backslash) {
        const std::size_t backslashes = runLength(tail, at, backslash);
        at += backslashes;
        if (at == tail.size() || tail[at] != quote) {
          argument.append(backslashes, backslash);
          continue;
        }
        argument.append(backslashes / 2, backslash);
        if (backslashes % 2 == 1) {
          argument.push_back(quote);  // escaped: the quotes after it still group
          ++at;
        }
      } else if (tail[at] != quote) {
        argument.push_back(tail[at++]);
        continue;
      }
      const std::size_t run = runLength(tail, at, quote);
      takeQuotes(run, quotes, argument);
      at += run;
    }
    arguments.push_back(std::move(argument));
    while (at < tail.size() && isBlank(tail[at])) ++at;
  }
  return arguments;
}

}  // namespace romsend
