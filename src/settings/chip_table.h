#pragma once
// The target chips the program knows. The conversation is the same for both;
// the row decides only the banner's name and the memory capacity.

#include <array>
#include <string_view>

namespace romsend {

struct ChipModel {
  std::string_view displayName;  // as the banner shows it
  std::string_view matchKey;     // upper case; found anywhere in the tail
  long memoryCapacity;           // bytes of flash
};

inline constexpr std::array<ChipModel, 2> ChipTable{{
    {"P89C51RD+", "89C51RD+", 65536},
    {"T89C51RD2", "T89C51", 65536},
}};

}  // namespace romsend
