#pragma once
// The command line of a Windows process is one text; splitting it into
// arguments is the program's own business. These split it as the system's
// CommandLineToArgvW does, so that romsend.exe reads its arguments as every
// other Windows program reads the same line.

#include <string>
#include <string_view>
#include <vector>

namespace romsend {

// What follows the program's own name: the name is everything up to the
// first blank or tab, or when it begins with a double quote everything up to
// the next one (no other rule applies to it); the blanks and tabs after it
// are not part of the tail.
std::wstring_view commandTailOf(std::wstring_view commandLine);

// The arguments of a tail. Blanks and tabs separate them; double quotes
// group, and a pair of them ("") stands for an empty argument; 2n
// backslashes before a quote are n backslashes and the quote groups, 2n+1
// are n backslashes and a literal quote; other backslashes are themselves.
// Inside quotes, two quotes in a row give one literal quote and end the
// quoted part; three in a row outside quotes give one.
std::vector<std::wstring> splitCommandTail(std::wstring_view tail);

}  // namespace romsend
