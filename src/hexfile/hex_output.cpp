#include "hexfile/hex_output.h"

#include <algorithm>

#include "hexfile/hex_line.h"
#include "hexfile/hex_record.h"

namespace romsend {

namespace {

constexpr std::size_t bytesPerRecord = 16;
constexpr char lineEnd = '\n';

}  // namespace

std::string intelHexText(long first, std::span<const std::uint8_t> bytes) {
  std::string text;
  RecordBytes record;
  for (std::size_t at = 0; at < bytes.size(); at += bytesPerRecord) {
    const std::size_t count = std::min(bytesPerRecord, bytes.size() - at);
    record.entry[RecordBytes::countEntry] = static_cast<std::int16_t>(count);
    for (std::size_t i = 0; i < count; ++i)
      record.entry[RecordBytes::firstDataEntry + i] = bytes[at + i];
    text += dataRecordLine(record, first + static_cast<long>(at));
    text += lineEnd;
  }
  text += endRecordLine;
  text += lineEnd;
  return text;
}

}  // namespace romsend
