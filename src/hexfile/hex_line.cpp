#include "hexfile/hex_line.h"

namespace romsend {

namespace {

constexpr int space = 32;
constexpr int tab = 9;
constexpr int lineFeed = 10;
constexpr int carriageReturn = 13;
constexpr int comma = 44;
constexpr int doubleQuote = 34;
constexpr int ctrlZ = 26;  // the DOS end-of-file mark: nothing behind it is read

// A record's fixed part around its data: colon, count, address, type and
// checksum take 11 characters.
constexpr long recordFrame = 11;
constexpr int checksumModulus = 256;

// The look-ahead byte. A failed read is an I/O error, never the end of the
// file: a file cut short by a bad disk must not pass as a shorter file.
int peekByte(ByteReader& file, Place at) {
  const int byte = file.peek();
  if (byte == ByteReader::endOfFile && file.failed()) raise(err::deviceIoError, at);
  return byte;
}

int getByte(ByteReader& file, Place at) {
  const int byte = file.get();
  if (byte == ByteReader::endOfFile && file.failed()) raise(err::deviceIoError, at);
  return byte;
}

// A CR ends a line together with an LF directly behind it.
void consumeCarriageReturn(ByteReader& file, Place at) {
  getByte(file, at);
  if (peekByte(file, at) == lineFeed) getByte(file, at);
}

HexLine readQuotedText(ByteReader& file, Place at) {
  HexLine text;
  getByte(file, at);  // the opening quote
  for (int byte = getByte(file, at); byte != ByteReader::endOfFile && byte != doubleQuote;
       byte = getByte(file, at)) {
    text.push_back(static_cast<char>(byte));
  }
  // Behind the closing quote: blanks, then the line's own end. An LF there
  // ends the line as it does a plain line, so a file with LF line ends reads
  // the same lines, with the same numbers, as one with CR LF.
  for (int byte = peekByte(file, at); byte == space || byte == tab; byte = peekByte(file, at)) {
    getByte(file, at);
  }
  switch (peekByte(file, at)) {
    case comma:
    case lineFeed:
      getByte(file, at);
      break;
    case carriageReturn:
      consumeCarriageReturn(file, at);
      break;
    default:
      break;  // begins the next line
  }
  return text;
}

HexLine readPlainText(ByteReader& file, Place at) {
  HexLine text;
  for (;;) {
    const int byte = peekByte(file, at);
    if (byte == ByteReader::endOfFile || byte == ctrlZ) return text;
    if (byte == carriageReturn) {
      consumeCarriageReturn(file, at);
      return text;
    }
    getByte(file, at);
    if (byte == comma || byte == lineFeed) return text;
    if (byte != tab) text.push_back(static_cast<char>(byte));
  }
}

HexLine trimSpaces(const HexLine& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == HexLine::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Digit value by code alone: "0".."9" and "A".."F" give their hexadecimal
// values; anything else gives a value the checksum and length rules catch.
int digitValue(char c) {
  int value = static_cast<unsigned char>(c) - '0';
  if (value > 9) value -= 7;
  return value;
}

}  // namespace

HexLine readHexLine(ByteReader& file, Place at) {
  while (peekByte(file, at) == space) getByte(file, at);
  const int next = peekByte(file, at);
  if (next == ByteReader::endOfFile || next == ctrlZ) raise(err::inputPastEnd, at);
  return trimSpaces(next == doubleQuote ? readQuotedText(file, at) : readPlainText(file, at));
}

bool hexFileEnded(ByteReader& file) {
  const int next = file.peek();
  // A failed read is not the end: the next readHexLine reports it.
  if (next == ByteReader::endOfFile) return !file.failed();
  return next == ctrlZ;
}

int decodeRecord(const HexLine& line, RecordBytes& bytes, Place at) {
  const std::size_t pairs = line.empty() ? 0 : (line.size() - 1) / 2;
  for (std::size_t i = 1; i <= pairs; ++i) {
    if (i > RecordBytes::size) raise(err::subscriptOutOfRange, at);
    bytes.entry[i] =
        static_cast<std::int16_t>(16 * digitValue(line[2 * i - 1]) + digitValue(line[2 * i]));
  }
  return static_cast<int>(pairs);
}

bool checksumOk(const RecordBytes& bytes, int k) {
  long sum = 0;
  for (int i = 1; i <= k && i <= RecordBytes::size; ++i) {
    sum += bytes.entry[static_cast<std::size_t>(i)];
  }
  return sum % checksumModulus == 0;
}

bool lengthOk(const HexLine& line, const RecordBytes& bytes) {
  // (n - 11) / 2 == count as reals, which is n - 11 == 2 * count exactly.
  return static_cast<long>(line.size()) - recordFrame == 2L * bytes.entry[1];
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool hexDigitsOnly(const HexLine& line) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (!isHexDigit(line[i])) return false;
  }
  return true;
}

long recordAddress(const RecordBytes& bytes) { return 256L * bytes.entry[2] + bytes.entry[3]; }

}  // namespace romsend
