#pragma once
// A file read in chunks and handed out byte by byte, with one byte of
// look-ahead: what the systems' file readers share. Each system says only
// how a chunk is read.

#include <array>
#include <cstddef>

#include "platform/file_system.h"

namespace romsend {

class ChunkedReader : public ByteReader {
 public:
  // Bytes fetched from the file per read.
  static constexpr std::size_t chunkSize = 4096;

  int peek() final {
    if (next_ == filled_ && !refill()) return endOfFile;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  int get() final {
    const int byte = peek();
    if (byte != endOfFile) ++next_;
    return byte;
  }
  bool failed() const final { return failed_; }

 protected:
  // The outcome of one read of the system's.
  enum class ChunkRead { bytes, end, failure };
  // Reads up to `most` bytes into `into`, setting `count`.
  virtual ChunkRead readChunk(char* into, std::size_t most, std::size_t& count) = 0;

 private:
  bool refill() {
    if (ended_ || failed_) return false;
    std::size_t count = 0;
    switch (readChunk(buffer_.data(), buffer_.size(), count)) {
      case ChunkRead::bytes:
        next_ = 0;
        filled_ = count;
        return true;
      case ChunkRead::end:
        ended_ = true;
        return false;
      case ChunkRead::failure:
        failed_ = true;
        return false;
    }
    return false;
  }

  std::array<char, chunkSize> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace romsend
