#pragma once
// The bytes a checked HEX file places in the flash, by address, and the runs
// of addresses its data covers: what reading the chip back compares.

#include <cstdint>
#include <optional>
#include <vector>

namespace romsend {

struct RecordBytes;

// Flash addresses from first to last, both included.
struct FlashRange {
  long first = 0;
  long last = -1;

  long size() const { return last - first + 1; }
  bool operator==(const FlashRange&) const = default;
};

class FileImage {
 public:
  static constexpr std::int16_t noData = -1;

  // Starts empty, for a chip of `capacity` bytes.
  explicit FileImage(long capacity = 0);
  // The data bytes of a decoded record, from `first` on; all below the
  // capacity. A byte placed again takes the later value, and keeps the line
  // that gave it first.
  void place(long first, const RecordBytes& bytes, long count, float lineNumber = 0);
  // One byte the file does not give itself (a board's serial number): a
  // byte new to the image has no line (0), one the file gives keeps its own.
  void placeByte(long address, std::uint8_t value);
  // The first address of those that place() would give another value than
  // the one it holds, or nullopt.
  std::optional<long> conflict(long first, const RecordBytes& bytes, long count) const;

  // The byte the file places at `address`, or noData.
  std::int16_t at(long address) const { return bytes_[static_cast<std::size_t>(address)]; }
  // The HEX file's line that gave the byte at `address` (0: none).
  float lineOf(long address) const { return lines_[static_cast<std::size_t>(address)]; }
  long capacity() const { return static_cast<long>(bytes_.size()); }
  // Every run of consecutive addresses that holds data, in address order.
  std::vector<FlashRange> ranges() const;
  long dataBytes() const { return dataBytes_; }

 private:
  std::vector<std::int16_t> bytes_;
  // For the messages that name a line; a packed record is sent for bytes
  // of several.
  std::vector<float> lines_;
  long dataBytes_ = 0;
};

}  // namespace romsend
