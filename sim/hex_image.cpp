#include "hex_image.h"

#include <algorithm>
#include <cstdio>

namespace romsend::sim {

namespace {
// Spreads the values over 0..250, so that no byte is FF and neighbours differ.
constexpr unsigned valueStep = 7;
constexpr unsigned valueRange = 251;
constexpr unsigned padding = 0xFF;
}  // namespace

std::string filledHexImage(unsigned perRecord, unsigned size, unsigned paddingFrom) {
  std::string hex;
  char line[600];
  for (unsigned address = 0; address < size; address += perRecord) {
    const unsigned count = std::min(perRecord, size - address);
    unsigned sum = count + (address >> 8) + (address & 0xFF);
    int n = std::snprintf(line, sizeof line, ":%02X%04X00", count, address);
    for (unsigned i = 0; i < count; ++i) {
      const unsigned byte =
          address + i >= paddingFrom ? padding : (address + i) * valueStep % valueRange;
      sum += byte;
      n += std::snprintf(line + n, sizeof line - static_cast<unsigned>(n), "%02X", byte);
    }
    std::snprintf(line + n, sizeof line - static_cast<unsigned>(n), "%02X\n",
                  (256 - sum % 256) % 256);
    hex += line;
  }
  return hex + ":00000001FF\n";
}

}  // namespace romsend::sim
