#pragma once
// A file read through, its SHA-256 taken on the way: the digest of the bytes
// that were checked, not of a second read that might find another file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "hexfile/integrity_pass.h"
#include "hexfile/sha256.h"
#include "platform/file_system.h"

namespace romsend {

class HashingReader final : public ByteReader {
 public:
  // `digest` gets the digest of the whole file once the reader is closed,
  // unless a read failed.
  HashingReader(std::unique_ptr<ByteReader> file, std::string& digest)
      : file_(std::move(file)), digest_(digest) {}
  // What the reading left behind (past a Ctrl+Z, a refused line) is read
  // too: the digest is the file's. A file larger than any HEX file, refused
  // for that, is not read to its end and has no digest.
  ~HashingReader() override {
    if (const auto bytes = file_->size(); bytes && *bytes > largestHexFileBytes) return;
    while (read_ <= largestHexFileBytes && get() != endOfFile) {
    }
    if (read_ <= largestHexFileBytes && !file_->failed()) digest_ = hexDigest(hash_.finish());
  }
  HashingReader(const HashingReader&) = delete;
  HashingReader& operator=(const HashingReader&) = delete;

  int peek() override { return file_->peek(); }
  int get() override {
    const int byte = file_->get();
    if (byte != endOfFile) {
      hash_.add(static_cast<std::uint8_t>(byte));
      ++read_;
    }
    return byte;
  }
  bool failed() const override { return file_->failed(); }
  std::optional<std::uint64_t> size() const override { return file_->size(); }

 private:
  std::unique_ptr<ByteReader> file_;
  std::string& digest_;
  Sha256 hash_;
  std::uint64_t read_ = 0;
};

}  // namespace romsend
