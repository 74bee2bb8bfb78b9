#include "hexfile/file_image.h"

#include "hexfile/hex_line.h"

namespace romsend {

FileImage::FileImage(long capacity)
    : bytes_(static_cast<std::size_t>(capacity), noData), lines_(bytes_.size(), 0) {}

void FileImage::place(long first, const RecordBytes& bytes, long count, float lineNumber) {
  for (long i = 0; i < count; ++i) {
    const auto address = static_cast<std::size_t>(first + i);
    std::int16_t& cell = bytes_[address];
    if (cell == noData) {
      ++dataBytes_;
      lines_[address] = lineNumber;
    }
    cell = bytes.entry[RecordBytes::firstDataEntry + static_cast<std::size_t>(i)];
  }
}

void FileImage::placeByte(long address, std::uint8_t value) {
  std::int16_t& cell = bytes_[static_cast<std::size_t>(address)];
  if (cell == noData) ++dataBytes_;
  cell = value;
}

std::optional<long> FileImage::conflict(long first, const RecordBytes& bytes, long count) const {
  for (long i = 0; i < count; ++i) {
    const std::int16_t held = at(first + i);
    if (held != noData &&
        held != bytes.entry[RecordBytes::firstDataEntry + static_cast<std::size_t>(i)]) {
      return first + i;
    }
  }
  return std::nullopt;
}

std::vector<FlashRange> FileImage::ranges() const {
  std::vector<FlashRange> runs;
  const long size = static_cast<long>(bytes_.size());
  for (long address = 0; address < size; ++address) {
    if (at(address) == noData) continue;
    if (!runs.empty() && runs.back().last == address - 1) {
      runs.back().last = address;
    } else {
      runs.push_back({address, address});
    }
  }
  return runs;
}

}  // namespace romsend
