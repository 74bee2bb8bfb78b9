#pragma once
// Fixtures for the HEX file tests: a byte reader over a string, with a read
// error at a chosen position, and well-formed records built by address.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace romsend::testing {

class StringReader final : public ByteReader {
 public:
  // A read at position `failAt` and behind it fails.
  explicit StringReader(std::string bytes, std::size_t failAt = std::string::npos)
      : bytes_(std::move(bytes)), failAt_(failAt) {}

  int peek() override {
    if (at_ >= failAt_) failed_ = true;
    if (failed_ || at_ >= bytes_.size()) return endOfFile;
    return static_cast<unsigned char>(bytes_[at_]);
  }
  int get() override {
    const int byte = peek();
    if (byte != endOfFile) ++at_;
    return byte;
  }
  bool failed() const override { return failed_; }
  std::size_t position() const { return at_; }

 private:
  std::string bytes_;
  std::size_t failAt_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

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
