#include "hexfile/hex_line.h"

#include <cstddef>
#include <utility>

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

// Characters of a line the reader keeps. The longest line that decodes has
// 1 + 2 * RecordBytes::size characters; of a longer one the pass looks only
// at its first character, whether its length is odd, and that it is too
// long, which an even limit above that keeps (see LineText). A line of 64 MB
// costs no more than this.
constexpr std::size_t keptLineLimit = 2 * RecordBytes::size + 4;

// The look-ahead byte. A failed read is an I/O error, never the end of the
// file: a file cut short by a bad disk must not pass as a shorter file.
int peekByte(ByteReader& file, Place at) {
  const int byte = file.peek();
  if (byte == ByteReader::endOfFile && file.failed()) raise(err::deviceIoError, at, Subject::hexFile);
  return byte;
}

int getByte(ByteReader& file, Place at) {
  const int byte = file.get();
  if (byte == ByteReader::endOfFile && file.failed()) raise(err::deviceIoError, at, Subject::hexFile);
  return byte;
}

// A CR ends a line together with an LF directly behind it.
void consumeCarriageReturn(ByteReader& file, Place at) {
  getByte(file, at);
  if (peekByte(file, at) == lineFeed) getByte(file, at);
}

// A line's text as it is read, trimmed of spaces at both ends, kept up to
// keptLineLimit characters.
class LineText {
 public:
  void add(char c) {
    if (c == ' ' && length_ == 0) return;  // a leading space
    ++length_;
    if (c != ' ') trimmedLength_ = length_;
    if (text_.size() < keptLineLimit) text_.push_back(c);
  }

  // The trimmed line; a longer one cut to the limit, less one character
  // where that keeps its length odd or even.
  HexLine take() {
    std::size_t keep = trimmedLength_;
    if (keep > text_.size()) keep = text_.size() - (text_.size() % 2 != trimmedLength_ % 2);
    text_.resize(keep);
    return std::move(text_);
  }

 private:
  HexLine text_;
  std::size_t length_ = 0;         // characters since the first that is not a space
  std::size_t trimmedLength_ = 0;  // of those, up to the last that is not a space
};

HexLine readQuotedText(ByteReader& file, Place at) {
  LineText text;
  getByte(file, at);  // the opening quote
  for (int byte = getByte(file, at); byte != ByteReader::endOfFile && byte != doubleQuote;
       byte = getByte(file, at)) {
    text.add(static_cast<char>(byte));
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
  return text.take();
}

HexLine readPlainText(ByteReader& file, Place at) {
  LineText text;
  for (;;) {
    const int byte = peekByte(file, at);
    if (byte == ByteReader::endOfFile || byte == ctrlZ) return text.take();
    if (byte == carriageReturn) {
      consumeCarriageReturn(file, at);
      return text.take();
    }
    getByte(file, at);
    if (byte == comma || byte == lineFeed) return text.take();
    if (byte != tab) text.add(static_cast<char>(byte));
  }
}

// Digit value by code alone: "0".."9", "A".."F" and "a".."f" give their
// hexadecimal values; anything else gives a value the checksum and length
// rules catch.
int digitValue(char c) {
  if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  int value = static_cast<unsigned char>(c) - '0';
  if (value > 9) value -= 7;
  return value;
}

}  // namespace

HexLine readHexLine(ByteReader& file, Place at) {
  while (peekByte(file, at) == space) getByte(file, at);
  const int next = peekByte(file, at);
  if (next == ByteReader::endOfFile || next == ctrlZ) raise(err::inputPastEnd, at, Subject::hexFile);
  return next == doubleQuote ? readQuotedText(file, at) : readPlainText(file, at);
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
    if (i > RecordBytes::size) raise(err::subscriptOutOfRange, at, Subject::hexFile);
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
    if (!isHexDigit(line[i]) && !(line[i] >= 'a' && line[i] <= 'f')) return false;
  }
  return true;
}

HexLine upperCaseDigits(const HexLine& line) {
  HexLine upper = line;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

long recordAddress(const RecordBytes& bytes) { return 256L * bytes.entry[2] + bytes.entry[3]; }

}  // namespace romsend
