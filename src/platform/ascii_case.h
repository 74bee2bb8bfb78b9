#pragma once
// Letter case as the system's names have it: A-Z and a-z alone, the same in
// every locale, for narrow and wide text alike. Port names, device names and
// file name patterns compare alike in either case.

#include <algorithm>
#include <string_view>

namespace romsend {

template <typename Char>
constexpr Char lowerLetter(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr Char upperLetter(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerLetter(x) == lowerLetter(y); });
}

}  // namespace romsend
