#pragma once
// The HEX file's line reader, shared by both passes so that both see the same
// lines with the same numbers, and the decoding of one record line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "run/run_error.h"

namespace romsend {

// One line as the reader delivers it: trimmed of spaces, possibly empty.
using HexLine = std::string;

// Decoded digit pairs of the last line, entries 1..133 (index 0 unused): a
// record of up to 128 data bytes, the most the T89C51RD2's loader takes in
// one record. One table serves the whole run: decoding a line of k pairs
// overwrites entries 1..k only.
struct RecordBytes {
  static constexpr int size = 133;
  // The entries by position: the count, the address (two), the type, then
  // the data, the checksum behind it.
  static constexpr std::size_t countEntry = 1;
  static constexpr std::size_t addressEntry = 2;
  static constexpr std::size_t typeEntry = 4;
  static constexpr std::size_t firstDataEntry = 5;
  // The bytes of a record beside its data: count, two of address, type and
  // checksum.
  static constexpr int frameBytes = 5;
  std::array<std::int16_t, size + 1> entry{};
};

// Where the fields stand in a record line: the colon, then the count, the
// address, the type and the data, each byte two digits.
struct RecordText {
  static constexpr std::size_t countAt = 1;
  static constexpr std::size_t addressAt = 3;
  static constexpr std::size_t typeAt = 7;
  static constexpr std::size_t dataAt = 9;
  static constexpr std::size_t digitsPerByte = 2;
  // The characters of a record beside its data: the colon and the digits of
  // the frame bytes, 11.
  static constexpr long frameCharacters = 1 + 2 * RecordBytes::frameBytes;
};

// Where a byte stands in the file, as editors and compilers count: lines
// and columns from 1, one column a byte. A CR, an LF and a CR LF each end a
// line.
struct TextPosition {
  long line = 1;
  long column = 1;
  bool operator==(const TextPosition&) const = default;
};

// Where the reading stands: the position of the next byte.
struct TextCursor {
  TextPosition next;
  bool afterCarriageReturn = false;  // an LF now ends no further line
  std::uint64_t consumed = 0;        // bytes read so far
  void advance(int byte);
};

// Where the characters of the last line read stood in the file: each one
// the reader kept, and the last one of the whole line however long it was.
class HexLinePositions {
 public:
  // The position of the line's character `index`; for one the reader did
  // not keep, the position of its last character.
  TextPosition of(std::size_t index) const;
  // The position of the line's last character, however long the line.
  TextPosition last() const { return last_; }
  // How many characters the whole line had, trimmed, kept or not.
  std::size_t length() const { return length_; }

 private:
  friend class LineText;
  std::vector<TextPosition> kept_;
  TextPosition last_;
  std::size_t length_ = 0;
};

// Reads the next line: up to a comma, CR, CR LF, LF alone or Ctrl-Z, or a
// quoted text. Of a line too long to decode it keeps only as much as tells
// that (and whether its length is odd). Raises error 62 when there is no
// line to read, 57 when a read fails.
HexLine readHexLine(ByteReader& file, Place at);
// The same, counting where it reads on `cursor` and telling where each of
// the line's characters stood.
HexLine readHexLine(ByteReader& file, Place at, TextCursor& cursor, HexLinePositions& positions);
// True when nothing remains or the next byte is Ctrl-Z. Does not move. After
// a failed read it is false, so that the next readHexLine reports the error.
bool hexFileEnded(ByteReader& file);
// Decodes a line whose first character is ":" and whose length is odd;
// returns k. Raises error 9 on a 133rd pair, before writing outside the table.
int decodeRecord(const HexLine& line, RecordBytes& bytes, Place at);
bool checksumOk(const RecordBytes& bytes, int k);
// The checksum byte of a record whose other bytes add up to `sum`: the one
// that brings the whole to a multiple of 256.
int checksumFor(long sum);
bool lengthOk(const HexLine& line, const RecordBytes& bytes);
// A hexadecimal digit as records are written: 0-9 or A-F.
bool isHexDigit(char c);
// True when everything behind the colon is a digit 0-9, A-F or a-f. Other
// characters still decode to some value, which can make a sum come right.
bool hexDigitsOnly(const HexLine& line);
// The line with its digits a-f in upper case, as the loader takes them.
HexLine upperCaseDigits(const HexLine& line);
long recordAddress(const RecordBytes& bytes);

}  // namespace romsend
