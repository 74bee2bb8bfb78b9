#include "hexfile/hex_record.h"

#include <cstddef>

namespace romsend {

namespace {

// Record types.
constexpr int dataType = 0x00;
constexpr int endType = 0x01;
constexpr int extendedSegmentType = 0x02;
constexpr int startSegmentType = 0x03;
constexpr int extendedLinearType = 0x04;
constexpr int startLinearType = 0x05;

// An extended segment address counts paragraphs of 16 bytes, an extended
// linear address 64 KB units.
constexpr FullAddress segmentUnit = 16;
constexpr FullAddress linearUnit = 65536;

constexpr char hexDigits[] = "0123456789ABCDEF";

int entry(const RecordBytes& bytes, std::size_t i) { return bytes.entry[i]; }

void appendPair(HexLine& text, int byte) {
  text.push_back(hexDigits[(byte >> 4) & 0xF]);
  text.push_back(hexDigits[byte & 0xF]);
}

}  // namespace

RecordMeaning interpretRecord(const RecordBytes& bytes, AddressBase& base) {
  const long count = entry(bytes, RecordBytes::countEntry);
  switch (entry(bytes, RecordBytes::typeEntry)) {
    case dataType:
      return {RecordKind::data, base.value + recordAddress(bytes), count};
    case endType:
      return {RecordKind::end};
    case extendedSegmentType:
    case extendedLinearType: {
      if (count != extendedAddressBytes) return {RecordKind::malformedAddress};
      const FullAddress unit =
          entry(bytes, RecordBytes::typeEntry) == extendedSegmentType ? segmentUnit : linearUnit;
      base.value = (256LL * entry(bytes, RecordBytes::firstDataEntry) +
                    entry(bytes, RecordBytes::firstDataEntry + 1)) *
                   unit;
      return {RecordKind::address};
    }
    case startSegmentType:
    case startLinearType:
      return {RecordKind::start};
    default:
      return {RecordKind::unknownType};
  }
}

HexLine dataRecordLine(const RecordBytes& bytes, FullAddress address) {
  const int count = entry(bytes, RecordBytes::countEntry);
  const int fields[] = {count, static_cast<int>((address >> 8) & 0xFF),
                        static_cast<int>(address & 0xFF), dataType};
  HexLine text = ":";
  int sum = 0;
  for (const int byte : fields) {
    appendPair(text, byte);
    sum += byte;
  }
  for (int i = 0; i < count; ++i) {
    const int byte = entry(bytes, RecordBytes::firstDataEntry + static_cast<std::size_t>(i));
    appendPair(text, byte);
    sum += byte;
  }
  appendPair(text, checksumFor(sum));
  return text;
}

std::optional<HexLine> recordForLoader(const HexLine& line, RecordBytes& bytes, AddressBase& base,
                                       Place at) {
  decodeRecord(line, bytes, at);
  const RecordMeaning record = interpretRecord(bytes, base);
  switch (record.kind) {
    case RecordKind::data:
      // An empty record places nothing, so it needs no address of its own.
      if (base.value == 0 || record.count == 0) return upperCaseDigits(line);
      return dataRecordLine(bytes, record.address);
    case RecordKind::end:
      return upperCaseDigits(line);
    default:
      return std::nullopt;
  }
}

std::optional<FlashRange> flashWrittenBy(const HexLine& record) {
  // ":" count (2 digits) address (4) type (2).
  if (record.size() < RecordText::dataAt || record[0] != ':') return std::nullopt;
  const auto field = [&record](std::size_t at, std::size_t digits) {
    long value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      const char c = record[i];
      value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return value;
  };
  const long count = field(RecordText::countAt, 2);
  if (field(RecordText::typeAt, 2) != dataType || count == 0) return std::nullopt;
  const long first = field(RecordText::addressAt, 4);
  return FlashRange{first, first + count - 1};
}

}  // namespace romsend
