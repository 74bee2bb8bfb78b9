#pragma once
// Fixtures for the HEX file tests: a byte reader over a string (with a read
// error at a chosen position), and well-formed records built by address.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/memory_byte_reader.h"

namespace romsend::testing {

using StringReader = MemoryByteReader;

// ":" count, address, type, data, checksum, in upper-case digits.
inline std::string makeRecord(int type, unsigned address, const std::vector<int>& data) {
  std::vector<int> fields{static_cast<int>(data.size()), static_cast<int>(address >> 8),
                          static_cast<int>(address & 0xFF), type};
  fields.insert(fields.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : fields) sum += b;
  fields.push_back((256 - sum % 256) % 256);
  std::string text = ":";
  for (int b : fields) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b & 0xFF);
    text += pair;
  }
  return text;
}

inline std::string dataRecord(unsigned address, int count) {
  std::vector<int> data;
  for (int i = 0; i < count; ++i) data.push_back(i & 0xFF);
  return makeRecord(0, address, data);
}

inline const std::string endRecord = ":00000001FF";

}  // namespace romsend::testing
