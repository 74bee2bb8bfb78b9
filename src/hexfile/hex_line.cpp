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

constexpr int checksumModulus = 256;

// Characters of a line the reader keeps. The longest line that decodes has
// 1 + 2 * RecordBytes::size characters; of a longer one the pass looks only
// at its first character, whether its length is odd, and that it is too
// long, which an even limit above that keeps (see LineText). A line of 64 MB
// costs no more than this.
constexpr std::size_t keptLineLimit = 2 * RecordBytes::size + 4;

// One read of a line: the file, the place that reads, and where it stands.
struct Reading {
  ByteReader& file;
  Place at;
  TextCursor& cursor;
};

// The look-ahead byte. A failed read is an I/O error, never the end of the
// file: a file cut short by a bad disk must not pass as a shorter file.
int peekByte(Reading& r) {
  const int byte = r.file.peek();
  if (byte == ByteReader::endOfFile && r.file.failed()) {
    raise(err::deviceIoError, r.at, Subject::hexFile);
  }
  return byte;
}

int getByte(Reading& r) {
  const int byte = r.file.get();
  if (byte == ByteReader::endOfFile && r.file.failed()) {
    raise(err::deviceIoError, r.at, Subject::hexFile);
  }
  if (byte != ByteReader::endOfFile) r.cursor.advance(byte);
  return byte;
}

// A CR ends a line together with an LF directly behind it.
void consumeCarriageReturn(Reading& r) {
  getByte(r);
  if (peekByte(r) == lineFeed) getByte(r);
}

}  // namespace

// A line's text as it is read, trimmed of spaces at both ends, kept up to
// keptLineLimit characters, and where each kept character stood.
class LineText {
 public:
  explicit LineText(HexLinePositions& positions) : positions_(positions) {
    positions_.kept_.clear();
    positions_.length_ = 0;
  }

  void add(char c, TextPosition at) {
    if (c == ' ' && length_ == 0) return;  // a leading space
    ++length_;
    if (c != ' ') {
      trimmedLength_ = length_;
      positions_.last_ = at;
    }
    if (text_.size() < keptLineLimit) {
      text_.push_back(c);
      positions_.kept_.push_back(at);
    }
  }

  // The trimmed line; a longer one cut to the limit, less one character
  // where that keeps its length odd or even.
  HexLine take() {
    std::size_t keep = trimmedLength_;
    if (keep > text_.size()) keep = text_.size() - (text_.size() % 2 != trimmedLength_ % 2);
    text_.resize(keep);
    positions_.kept_.resize(keep);
    positions_.length_ = trimmedLength_;
    return std::move(text_);
  }

 private:
  HexLinePositions& positions_;
  HexLine text_;
  std::size_t length_ = 0;         // characters since the first that is not a space
  std::size_t trimmedLength_ = 0;  // of those, up to the last that is not a space
};

namespace {

HexLine readQuotedText(Reading& r, HexLinePositions& positions) {
  LineText text(positions);
  getByte(r);  // the opening quote
  for (;;) {
    const TextPosition at = r.cursor.next;
    const int byte = getByte(r);
    if (byte == ByteReader::endOfFile || byte == doubleQuote) break;
    text.add(static_cast<char>(byte), at);
  }
  // Behind the closing quote: blanks, then the line's own end. An LF there
  // ends the line as it does a plain line, so a file with LF line ends reads
  // the same lines, with the same numbers, as one with CR LF.
  for (int byte = peekByte(r); byte == space || byte == tab; byte = peekByte(r)) getByte(r);
  switch (peekByte(r)) {
    case comma:
    case lineFeed:
      getByte(r);
      break;
    case carriageReturn:
      consumeCarriageReturn(r);
      break;
    default:
      break;  // begins the next line
  }
  return text.take();
}

HexLine readPlainText(Reading& r, HexLinePositions& positions) {
  LineText text(positions);
  for (;;) {
    const int byte = peekByte(r);
    if (byte == ByteReader::endOfFile || byte == ctrlZ) return text.take();
    if (byte == carriageReturn) {
      consumeCarriageReturn(r);
      return text.take();
    }
    const TextPosition at = r.cursor.next;
    getByte(r);
    if (byte == comma || byte == lineFeed) return text.take();
    if (byte != tab) text.add(static_cast<char>(byte), at);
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

void TextCursor::advance(int byte) {
  ++consumed;
  const bool lineFeedOfCarriageReturn = byte == lineFeed && afterCarriageReturn;
  afterCarriageReturn = byte == carriageReturn;
  if (lineFeedOfCarriageReturn) return;
  if (byte == carriageReturn || byte == lineFeed) {
    ++next.line;
    next.column = 1;
  } else {
    ++next.column;
  }
}

TextPosition HexLinePositions::of(std::size_t index) const {
  return index < kept_.size() ? kept_[index] : last_;
}

HexLine readHexLine(ByteReader& file, Place at, TextCursor& cursor, HexLinePositions& positions) {
  Reading r{file, at, cursor};
  while (peekByte(r) == space) getByte(r);
  const int next = peekByte(r);
  if (next == ByteReader::endOfFile || next == ctrlZ) raise(err::inputPastEnd, at, Subject::hexFile);
  return next == doubleQuote ? readQuotedText(r, positions) : readPlainText(r, positions);
}

HexLine readHexLine(ByteReader& file, Place at) {
  TextCursor cursor;
  HexLinePositions positions;
  return readHexLine(file, at, cursor, positions);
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

int checksumFor(long sum) {
  return static_cast<int>((checksumModulus - sum % checksumModulus) % checksumModulus);
}

bool lengthOk(const HexLine& line, const RecordBytes& bytes) {
  // (n - 11) / 2 == count as reals, which is n - 11 == 2 * count exactly.
  return static_cast<long>(line.size()) - RecordText::frameCharacters ==
         2L * bytes.entry[RecordBytes::countEntry];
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

long recordAddress(const RecordBytes& bytes) {
  return 256L * bytes.entry[RecordBytes::addressEntry] + bytes.entry[RecordBytes::addressEntry + 1];
}

}  // namespace romsend
