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
  // The ids its loader reads out (read records 00 00 and 00 01), which tell
  // a board of another chip; noId where one is not known for this chip alone.
  int manufacturerId;
  int deviceId;
};

inline constexpr int noId = -1;

// The P89C51RD+'s largest record is not published: its files go as they
// are unless the user asks for packing. Its maker's id is Philips'; the
// device id it shares with its family is not checked.
inline constexpr std::array<ChipModel, 2> ChipTable{{
    {"P89C51RD+", "89C51RD+", 65536, 0, 0x15, noId},
    {"T89C51RD2", "T89C51", 65536, 128, 0x58, 0xD7},
}};

}  // namespace romsend
