#include "isp/packed_records.h"

#include <algorithm>
#include <cstdint>

#include "hexfile/hex_record.h"
#include "settings/chip_table.h"

namespace romsend {

namespace {

constexpr std::int16_t erasedByte = 0xFF;

bool lieIn(const FlashRange& page, const std::vector<FlashRange>& erased) {
  return std::any_of(erased.begin(), erased.end(), [&page](const FlashRange& range) {
    return range.first <= page.first && page.last <= range.last;
  });
}

// Nothing the file gives in the page but FF.
bool onlyErasedBytes(const FileImage& image, const FlashRange& page) {
  for (long address = page.first; address <= page.last; ++address) {
    const std::int16_t byte = image.at(address);
    if (byte != FileImage::noData && byte != erasedByte) return false;
  }
  return true;
}

PackedRecord recordOf(const FileImage& image, long first, long count) {
  RecordBytes bytes;
  bytes.entry[RecordBytes::countEntry] = static_cast<std::int16_t>(count);
  for (long i = 0; i < count; ++i) {
    bytes.entry[RecordBytes::firstDataEntry + static_cast<std::size_t>(i)] = image.at(first + i);
  }
  // A board's serial number has no line: the record names the first line it
  // holds bytes of.
  float line = 0;
  for (long i = 0; i < count && line == 0; ++i) line = image.lineOf(first + i);
  return {{first, first + count - 1}, line, dataRecordLine(bytes, first)};
}

}  // namespace

int packLimitFor(const Settings& settings) {
  if (settings.noPack) return 0;
  if (settings.packLimit != 0) return settings.packLimit;
  return ChipTable[static_cast<std::size_t>(settings.chipIndex)].packedRecordBytes;
}

std::vector<PackedRecord> packRecords(const FileImage& image, int limit,
                                      const std::vector<FlashRange>& erased) {
  std::vector<PackedRecord> records;
  for (long pageStart = 0; pageStart < image.capacity(); pageStart += loaderPageSize) {
    const FlashRange page{pageStart, std::min(pageStart + loaderPageSize, image.capacity()) - 1};
    if (lieIn(page, erased) && onlyErasedBytes(image, page)) continue;
    for (long address = page.first; address <= page.last;) {
      if (image.at(address) == FileImage::noData) {
        ++address;
        continue;
      }
      long count = 0;
      while (address + count <= page.last && count < limit &&
             image.at(address + count) != FileImage::noData) {
        ++count;
      }
      records.push_back(recordOf(image, address, count));
      address += count;
    }
  }
  return records;
}

}  // namespace romsend
