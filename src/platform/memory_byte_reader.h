#pragma once
// A file's bytes held in memory, read like the file itself: the bytes the
// integrity pass checked, for the programming pass. Tests and the fuzzer can
// place a read error at any position.

#include <cstddef>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace romsend {

class MemoryByteReader final : public ByteReader {
 public:
  // A read at position `failAt` or behind it fails.
  explicit MemoryByteReader(std::string bytes, std::size_t failAt = std::string::npos)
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
  std::optional<std::uint64_t> size() const override { return bytes_.size(); }
  std::size_t position() const { return at_; }

 private:
  std::string bytes_;
  std::size_t failAt_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace romsend
