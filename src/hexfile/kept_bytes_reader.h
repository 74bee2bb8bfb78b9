#pragma once
// A reader that keeps a copy of every byte it hands on, so that the bytes a
// pass consumed can be read again when the file itself has changed or gone.

#include <string>
#include <utility>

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
  std::string takeKept() { return std::move(kept_); }

 private:
  ByteReader& file_;
  std::string kept_;
};

}  // namespace romsend
