#include "hexfile/hex_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_fixtures.h"

namespace romsend::testing {
namespace {

constexpr Place testPlace = 399;

// The lines a pass sees: one read at the start, then one more for as long
// as the file has not ended. `error` is the number a read raised, or 0.
struct ReadOutcome {
  std::vector<std::string> lines;
  int error = 0;
};

ReadOutcome readAll(ByteReader& file) {
  ReadOutcome outcome;
  try {
    do {
      outcome.lines.push_back(readHexLine(file, testPlace));
    } while (!hexFileEnded(file));
  } catch (const RunError& error) {
    EXPECT_EQ(error.place, testPlace);
    outcome.error = error.number;
  }
  return outcome;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  int error = 0;
};

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, ReadsTheLinesOfThePass) {
  StringReader file(GetParam().bytes);
  const ReadOutcome outcome = readAll(file);
  EXPECT_EQ(outcome.lines, GetParam().lines);
  EXPECT_EQ(outcome.error, GetParam().error);
}

using Lines = std::vector<std::string>;
using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    ::testing::Values(
        LineCase{"CrLf", ":00000001FF\r\n", Lines{":00000001FF"}},
        LineCase{"CrLfBetweenLines", "a\r\nb\r\n", Lines{"a", "b"}},
        LineCase{"CrAlone", "a\rb\r", Lines{"a", "b"}},
        LineCase{"LfAlone", "a\nb\n", Lines{"a", "b"}},
        LineCase{"LfThenCrLfIsTwoLineEnds", "a\n\r\nb", Lines{"a", "", "b"}},
        LineCase{"LfCrIsTwoLineEnds", "a\n\rb", Lines{"a", "", "b"}},
        LineCase{"EmptyCrLfLine", "a\r\n\r\nb\r\n", Lines{"a", "", "b"}},
        LineCase{"EmptyLfLine", "a\n\nb\n", Lines{"a", "", "b"}},
        LineCase{"OnlyCrLf", "\r\n", Lines{""}},
        LineCase{"NoLineEndAtTheEnd", "a\r\nb", Lines{"a", "b"}},
        LineCase{"CommaSplitsALine", ":00000001FF,:00000001FF\r\n",
                 Lines{":00000001FF", ":00000001FF"}},
        LineCase{"CommaAtLineEndGivesEmptyLine", "a,\r\nb", Lines{"a", "", "b"}},
        LineCase{"SpacesAroundAreTrimmed", "  :00000001FF  \r\n", Lines{":00000001FF"}},
        LineCase{"SpacesInsideStay", "a  b\r\n", Lines{"a  b"}},
        LineCase{"TabsInsideVanish", "\t:0000\t0001FF\t\r\n", Lines{":00000001FF"}},
        LineCase{"TabBeforeSpacesKeepsThem", "\t a \r\n", Lines{"a"}},
        LineCase{"BlankOnlyLineIsEmpty", " \t  \r\nb", Lines{"", "b"}},
        LineCase{"OtherBytesBelong", "a\"\x01\xff"s + "b\r\n", Lines{"a\"\x01\xff"s + "b"}},
        LineCase{"CtrlZEndsLineAndFile",
                 "a\x1a"
                 "b\r\n",
                 Lines{"a"}},
        LineCase{"CtrlZAfterLastLine", "a\r\n\x1a", Lines{"a"}},
        LineCase{"QuotedLineKeepsEverything", "\"a,b\r\n\tc\x1a\"\r\nd",
                 Lines{"a,b\r\n\tc\x1a", "d"}},
        LineCase{"QuotedLineIsTrimmed", "\"  a  \"\r\n", Lines{"a"}},
        LineCase{"QuotedThenBlanksAndComma", "\"x\" \t ,y", Lines{"x", "y"}},
        LineCase{"QuotedThenLf", "\"x\"\ny", Lines{"x", "y"}},
        LineCase{"QuotedThenLfKeepsEmptyLine", "\"x\"\n\ny", Lines{"x", "", "y"}},
        LineCase{"QuotedThenCrLfKeepsEmptyLine", "\"x\"\r\n\r\ny", Lines{"x", "", "y"}},
        LineCase{"QuotedThenOtherByteBeginsNextLine", "\"x\"y\r\n", Lines{"x", "y"}},
        LineCase{"UnclosedQuoteRunsToTheEnd", "\"ab\r\ncd", Lines{"ab\r\ncd"}},
        LineCase{"EmptyFile", "", Lines{}, err::inputPastEnd},
        LineCase{"SpacesOnly", "    ", Lines{}, err::inputPastEnd},
        LineCase{"CtrlZOnly", "  \x1a", Lines{}, err::inputPastEnd},
        LineCase{"SpacesAfterLastLine", "a\r\n   ", Lines{"a"}, err::inputPastEnd},
        LineCase{"SpacesBeforeCtrlZAfterLastLine", "a\r\n  \x1a", Lines{"a"}, err::inputPastEnd}),
    [](const auto& info) { return std::string(info.param.name); });

// --- lines too long to decode ------------------------------------------------

// A file of one line: a colon, then `digits` characters, then CR LF; its
// bytes made as they are read, so that the test itself holds none of them.
class LongLineReader final : public ByteReader {
 public:
  LongLineReader(std::size_t digits, char digit, char last = 0)
      : size_(digits + 3), digit_(digit), last_(last) {}
  int peek() override {
    if (at_ >= size_) return endOfFile;
    if (at_ == 0) return ':';
    if (at_ == size_ - 2) return '\r';
    if (at_ == size_ - 1) return '\n';
    if (last_ != 0 && at_ == size_ - 3) return last_;
    return digit_;
  }
  int get() override {
    const int byte = peek();
    if (byte != endOfFile) ++at_;
    return byte;
  }
  bool failed() const override { return false; }
  std::size_t position() const { return at_; }

 private:
  std::size_t size_;
  std::size_t at_ = 0;
  char digit_;
  char last_;
};

TEST(ReadHexLine, KeepsOfALineTooLongToDecodeOnlyWhatTellsSo) {
  struct Case {
    std::size_t digits;
    char digit;
    char last;
    std::size_t kept;  // characters of the line, colon included
  };
  constexpr std::size_t oneMegabyte = std::size_t{1} << 20;
  constexpr std::size_t sixtyFourMegabytes = 64 * oneMegabyte;
  const Case cases[] = {
      {266, '0', 0, 267},  // the longest line that decodes, whole
      {268, '0', 0, 269},
      {269, '0', 0, 270},
      {270, '0', 0, 269},
      {271, '0', 0, 270},
      {sixtyFourMegabytes, '0', 0, 269},      // odd: 64 MB digits and the colon
      {sixtyFourMegabytes - 1, '0', 0, 270},  // even
      // Spaces count where they stand inside the line, not at its end.
      {oneMegabyte, ' ', '0', 269},
      {oneMegabyte, '0', ' ', 270},
      {300, ' ', 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    LongLineReader file(c.digits, c.digit, c.last);
    const HexLine line = readHexLine(file, testPlace);
    EXPECT_EQ(line.size(), c.kept);
    EXPECT_EQ(line.front(), ':');
    EXPECT_EQ(file.position(), c.digits + 3) << "the rest of the line was not read";
    EXPECT_TRUE(hexFileEnded(file));
  }
}

TEST(ReadHexLine, AQuotedLineIsKeptToTheSameLimit) {
  StringReader file("\"" + std::string(1000, 'a') + "\"\r\nb");
  EXPECT_EQ(readHexLine(file, testPlace), std::string(270, 'a'));
  EXPECT_EQ(readHexLine(file, testPlace), "b");
}

// Where a line's characters stood, as an editor counts: every line end
// (CR, LF, CR LF) starts a line, blanks and TABs count as the columns they
// take though the reader drops them.
TEST(ReadHexLine, TellsWhereEachCharacterOfTheLineStood) {
  struct PositionCase {
    const char* name;
    std::string bytes;
    int reads;  // the line asked about is the last of these
    std::string line;
    TextPosition first;   // of its first character
    TextPosition second;  // of its second
    TextPosition last;    // of its last
  };
  const PositionCase cases[] = {
      {"Plain", ":00000001FF\r\n", 1, ":00000001FF", {1, 1}, {1, 2}, {1, 11}},
      {"BlanksBefore", "  \t:01\r\n", 1, ":01", {1, 4}, {1, 5}, {1, 6}},
      {"TabInside", ":0\t1  \r\n", 1, ":01", {1, 1}, {1, 2}, {1, 4}},
      {"AfterCrLf", "a\r\n:01\r\n", 2, ":01", {2, 1}, {2, 2}, {2, 3}},
      {"AfterLf", "a\n\n:01\n", 3, ":01", {3, 1}, {3, 2}, {3, 3}},
      {"AfterCrAlone", "a\r:01\r", 2, ":01", {2, 1}, {2, 2}, {2, 3}},
      {"AfterAComma", "ab,:01\r\n", 2, ":01", {1, 4}, {1, 5}, {1, 6}},
      // Inside quotes a CR LF is text, and one line end still.
      {"Quoted", "\"\r\n:0\"\r\n", 1, "\r\n:0", {1, 2}, {2, 1}, {2, 2}},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    StringReader file(c.bytes);
    TextCursor cursor;
    HexLinePositions positions;
    HexLine line;
    for (int i = 0; i < c.reads; ++i) line = readHexLine(file, testPlace, cursor, positions);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(positions.of(0), c.first);
    EXPECT_EQ(positions.of(1), c.second);
    EXPECT_EQ(positions.last(), c.last);
    EXPECT_EQ(positions.length(), c.line.size());
  }
}

TEST(ReadHexLine, KnowsWhereALineTooLongToKeepEnds) {
  StringReader file("\n:" + std::string(99999, '0') + "\r\n");
  TextCursor cursor;
  HexLinePositions positions;
  readHexLine(file, testPlace, cursor, positions);
  const HexLine line = readHexLine(file, testPlace, cursor, positions);
  EXPECT_LT(line.size(), 300u);
  EXPECT_EQ(positions.length(), 100000u);
  EXPECT_EQ(positions.last(), (TextPosition{2, 100000}));
  EXPECT_EQ(positions.of(50000), positions.last());
  EXPECT_EQ(cursor.next, (TextPosition{3, 1}));
  EXPECT_EQ(cursor.consumed, 100003u);
}

TEST(HexFileEnded, LooksWithoutMoving) {
  StringReader file("a");
  EXPECT_FALSE(hexFileEnded(file));
  EXPECT_FALSE(hexFileEnded(file));
  EXPECT_EQ(file.position(), 0u);
  StringReader atCtrlZ(
      "\x1a"
      "a");
  EXPECT_TRUE(hexFileEnded(atCtrlZ));
  EXPECT_EQ(atCtrlZ.position(), 0u);
}

TEST(ReadHexLine, LeavesThePositionBehindTheLineEnd) {
  StringReader file("a\r\nb");
  EXPECT_EQ(readHexLine(file, testPlace), "a");
  EXPECT_EQ(file.position(), 3u);
}

// A read error must not pass for the end of the file: a file cut short
// would otherwise be checked and programmed as a shorter one.
struct ReadErrorCase {
  const char* name;
  std::string bytes;
  std::size_t failAt;
  Lines lines;
};

class ReadErrorTest : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadErrorTest, IsADeviceIoError) {
  StringReader file(GetParam().bytes, GetParam().failAt);
  const ReadOutcome outcome = readAll(file);
  EXPECT_EQ(outcome.lines, GetParam().lines);
  EXPECT_EQ(outcome.error, err::deviceIoError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrorTest,
    ::testing::Values(ReadErrorCase{"AtTheStart", "a\r\nb\r\n", 0, Lines{}},
                      ReadErrorCase{"InsideALine", "abc\r\n", 2, Lines{}},
                      ReadErrorCase{"BetweenCrAndLf", "a\r\nb\r\n", 2, Lines{}},
                      ReadErrorCase{"AfterALine", "a\r\nb\r\n", 3, Lines{"a"}},
                      ReadErrorCase{"InsideQuotes", "\"abc\"\r\n", 2, Lines{}},
                      ReadErrorCase{"WhileSkippingSpaces", "a\r\n    b", 5, Lines{"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- decoding ---------------------------------------------------------------

struct DigitCase {
  char digit;
  int value;
};

class DigitRuleTest : public ::testing::TestWithParam<DigitCase> {};

TEST_P(DigitRuleTest, GivesEveryCharacterAValue) {
  RecordBytes bytes;
  const HexLine line = std::string(":0") + GetParam().digit;
  ASSERT_EQ(decodeRecord(line, bytes, testPlace), 1);
  EXPECT_EQ(bytes.entry[1], GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, DigitRuleTest,
                         ::testing::Values(DigitCase{'0', 0}, DigitCase{'9', 9}, DigitCase{'A', 10},
                                           DigitCase{'F', 15}, DigitCase{'a', 10},
                                           DigitCase{'c', 12}, DigitCase{'f', 15},
                                           DigitCase{'g', 48}, DigitCase{':', 3}, DigitCase{'@', 9},
                                           DigitCase{'G', 16}, DigitCase{'Z', 35},
                                           DigitCase{' ', -16}, DigitCase{'/', -1},
                                           DigitCase{'\x01', -47}, DigitCase{'\xff', 200}));

struct RecordCase {
  const char* name;
  std::string line;
  std::vector<int> entries;  // 1..k
  bool checksum;
  bool length;
  long address;
};

class DecodeTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(DecodeTest, DecodesAndJudges) {
  const RecordCase& c = GetParam();
  RecordBytes bytes;
  const int k = decodeRecord(c.line, bytes, testPlace);
  ASSERT_EQ(k, static_cast<int>(c.entries.size()));
  for (int i = 1; i <= k; ++i) EXPECT_EQ(bytes.entry[i], c.entries[i - 1]) << "entry " << i;
  EXPECT_EQ(checksumOk(bytes, k), c.checksum);
  EXPECT_EQ(lengthOk(c.line, bytes), c.length);
  EXPECT_EQ(recordAddress(bytes), c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        RecordCase{"EndRecord", ":00000001FF", {0, 0, 0, 1, 255}, true, true, 0},
        RecordCase{"AllZero", ":0000000000", {0, 0, 0, 0, 0}, true, true, 0},
        RecordCase{"OneDataByte", ":0100000012ED", {1, 0, 0, 0, 18, 237}, true, true, 0},
        RecordCase{"LowerCaseDigits", ":0100000012ed", {1, 0, 0, 0, 18, 237}, true, true, 0},
        RecordCase{
            "MixedCaseAddress", ":01aBc0001282", {1, 171, 192, 0, 18, 130}, true, true, 0xABC0},
        RecordCase{"At8000", ":01800000007F", {1, 128, 0, 0, 0, 127}, true, true, 32768},
        RecordCase{"AtFFF0",
                   ":01FFF00000"
                   "10",
                   {1, 255, 240, 0, 0, 16},
                   true,
                   true,
                   65520},
        RecordCase{"CountTooBig", ":0200000000FE", {2, 0, 0, 0, 0, 254}, true, false, 0},
        RecordCase{"CountTooSmall", ":00000000AA55", {0, 0, 0, 0, 170, 85}, false, false, 0},
        // 16 pairs of -16: the sum -256 is divisible by 256.
        RecordCase{"NegativeSumDivisible", ":/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0",
                   std::vector<int>(16, -16), true, false, -16 * 256 - 16},
        RecordCase{"NegativeSumNotDivisible", ":/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/1",
                   [] {
                     std::vector<int> e(16, -16);
                     e.back() = -15;
                     return e;
                   }(),
                   false, false, -16 * 256 - 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LengthRule, EvenCharacterCountNeverPasses) {
  // ":" and 11 digits: the last digit has no partner, (12 - 11) / 2 = 0.5.
  for (const HexLine line : {":00000001FF0", ":0000000000A", ":0"}) {
    RecordBytes bytes;
    decodeRecord(line, bytes, testPlace);
    for (int count : {0, 1}) {
      bytes.entry[1] = static_cast<std::int16_t>(count);
      EXPECT_FALSE(lengthOk(line, bytes)) << line << " count " << count;
    }
  }
}

TEST(DecodeRecord, ALineOf267CharactersFillsTheTable) {
  const std::string line = dataRecord(0x1000, 128);
  ASSERT_EQ(line.size(), 267u);
  RecordBytes bytes;
  ASSERT_EQ(decodeRecord(line, bytes, testPlace), RecordBytes::size);
  EXPECT_EQ(bytes.entry[1], 128);
  EXPECT_EQ(bytes.entry[132], 127);  // last data byte
  EXPECT_TRUE(checksumOk(bytes, RecordBytes::size));
  EXPECT_TRUE(lengthOk(line, bytes));
}

TEST(DecodeRecord, The134thPairRaisesError9) {
  const std::string line = dataRecord(0x1000, 129);
  ASSERT_EQ(line.size(), 269u);
  RecordBytes bytes;
  try {
    decodeRecord(line, bytes, testPlace);
    FAIL() << "decoded 134 pairs";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::subscriptOutOfRange);
    EXPECT_EQ(error.place, testPlace);
  }
}

TEST(DecodeRecord, EntriesAboveKKeepEarlierValues) {
  RecordBytes bytes;
  decodeRecord(":0100000012ED", bytes, testPlace);
  EXPECT_EQ(decodeRecord(":00000001FF", bytes, testPlace), 5);
  EXPECT_EQ(bytes.entry[5], 255);
  EXPECT_EQ(bytes.entry[6], 237);  // from the line before
  EXPECT_EQ(decodeRecord(":", bytes, testPlace), 0);
  EXPECT_EQ(bytes.entry[1], 0);
  EXPECT_EQ(bytes.entry[4], 1);
}

}  // namespace
}  // namespace romsend::testing
