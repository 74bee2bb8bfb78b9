#pragma once
// A reader that keeps a copy of every byte it hands on, so that the bytes a
// pass consumed can be read again when the file itself has changed or gone.

#include <deque>
#include <string>

#include "platform/file_system.h"

namespace romsend {

class KeptBytesReader final : public ByteReader {
 public:
  explicit KeptBytesReader(ByteReader& file) : file_(file) {}

  int peek() override { return file_.peek(); }
  int get() override {
    const int byte = file_.get();
    if (byte != endOfFile) kept_.push_back(static_cast<char>(byte));
    return byte;
  }
  bool failed() const override { return file_.failed(); }

  // Every byte consumed so far; the copy is given away.
  std::string takeKept() {
    std::string bytes(kept_.begin(), kept_.end());
    kept_.clear();
    return bytes;
  }

 private:
  ByteReader& file_;
  // In pieces, never moved as a whole while it grows: the copy costs the
  // file's size and no more, however large the file.
  std::deque<char> kept_;
};

}  // namespace romsend
