#pragma once
// The program works in UTF-8; the system's wide calls take UTF-16. These
// convert at that border.

#include <string>
#include <string_view>

namespace romsend {

// Bytes that are no UTF-8 become U+FFFD.
std::wstring wideFromUtf8(std::string_view text);
// A lone surrogate (names on Windows may hold one) becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

}  // namespace romsend
