#pragma once
// The target chips the program knows. The conversation is the same for both;
// the row decides only the banner's name, the memory capacity and how the
// download sends the file by default.

#include <array>
#include <string_view>

namespace romsend {

struct ChipModel {
  std::string_view displayName;  // as the banner shows it
  std::string_view matchKey;     // upper case; found anywhere in the tail
  long memoryCapacity;           // bytes of flash
  // The data bytes of a packed record where no option says (the most its
  // loader is known to take in a page); 0: the file's own records.
  int packedRecordBytes;
};

// The P89C51RD+'s largest record is not published: its files go as they
// are unless the user asks for packing.
inline constexpr std::array<ChipModel, 2> ChipTable{{
    {"P89C51RD+", "89C51RD+", 65536, 0},
    {"T89C51RD2", "T89C51", 65536, 128},
}};

}  // namespace romsend
