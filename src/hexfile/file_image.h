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
  // capacity. A byte placed again takes the later value.
  void place(long first, const RecordBytes& bytes, long count);
  // The first address of those that place() would give another value than
  // the one it holds, or nullopt.
  std::optional<long> conflict(long first, const RecordBytes& bytes, long count) const;

  // The byte the file places at `address`, or noData.
  std::int16_t at(long address) const { return bytes_[static_cast<std::size_t>(address)]; }
  // Every run of consecutive addresses that holds data, in address order.
  std::vector<FlashRange> ranges() const;
  long dataBytes() const { return dataBytes_; }

 private:
  std::vector<std::int16_t> bytes_;
  long dataBytes_ = 0;
};

}  // namespace romsend
