#pragma once
// Writing Intel HEX: the file that reading the flash out produces.

#include <cstdint>
#include <span>
#include <string>

namespace romsend {

// `bytes` from address `first` on (all of them below 64 KB), as data
// records of 16 bytes each (the last one holds what is left), upper-case
// digits and LF line ends, then the end record. Every byte is written, FF
// included, so that downloading the text gives the same flash.
std::string intelHexText(long first, std::span<const std::uint8_t> bytes);

}  // namespace romsend
