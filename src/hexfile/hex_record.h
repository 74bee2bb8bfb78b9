#pragma once
// What a checked record line means for the flash, and the record the loader
// gets for it. Both passes read every line through this one interpretation,
// so the data that is checked is the data that is sent.

#include <optional>
#include <string_view>

#include "hexfile/file_image.h"
#include "hexfile/hex_line.h"
#include "run/run_error.h"

namespace romsend {

// The two data bytes of an extended address record: the base's upper bits.
inline constexpr long extendedAddressBytes = 2;

// The end record as romsend writes it: the last line of a HEX file it
// writes, and the last record a download that packs the file sends.
inline constexpr std::string_view endRecordLine = ":00000001FF";

// A base plus a 16-bit address: an extended linear base of up to 0xFFFF0000
// does not fit where long has 32 bits.
using FullAddress = long long;

// The base that the extended address records set for the data records
// behind them; 0 until the file sets one.
struct AddressBase {
  FullAddress value = 0;
};

enum class RecordKind {
  data,              // bytes for the flash at `address`
  end,               // the end record
  address,           // extended segment or linear address: sets the base
  start,             // start segment or linear address: nothing for the flash
  malformedAddress,  // an extended address record without exactly two bytes
  unknownType,       // a type above 05
};

struct RecordMeaning {
  RecordKind kind = RecordKind::unknownType;
  FullAddress address = 0;  // data: the full address of the first byte
  long count = 0;           // data: the number of bytes
};

// Interprets a line that decodeRecord decoded and that passed the checksum
// and length rules. An address record sets `base`.
RecordMeaning interpretRecord(const RecordBytes& bytes, AddressBase& base);

// The line's data record rebuilt for a 16-bit `address`: upper-case digits
// and a new checksum.
HexLine dataRecordLine(const RecordBytes& bytes, FullAddress address);

// What goes to the loader for a line the integrity pass accepted: data and
// end records, their digits in upper case; nothing (nullopt) for address and
// start records, which the loader would take as commands. Data behind a
// non-zero base goes rebuilt with its full address. Raises error 9 at `at`
// as decodeRecord does.
std::optional<HexLine> recordForLoader(const HexLine& line, RecordBytes& bytes, AddressBase& base,
                                       Place at);

// The flash that a record as it goes to the loader writes: a data record
// with bytes in it (upper-case digits, a 16-bit address); nullopt for any
// other record.
std::optional<FlashRange> flashWrittenBy(const HexLine& record);

}  // namespace romsend
