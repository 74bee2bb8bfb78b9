#include "hexfile/integrity_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hex_fixtures.h"
#include "pass_fixture.h"

namespace romsend::testing {
namespace {

// --- refusals -----------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::string file;
  std::string message;  // what follows the pass's own line
};

class RefusalTest : public IntegrityPassTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, PrintsTheMessageAndEndsTheRun) {
  EXPECT_EQ(pass(GetParam().file), exitFileFault);
  EXPECT_EQ(console.text(), passHeader + GetParam().message);
  EXPECT_EQ(run.hexFile, nullptr) << "the file stays open after a refusal";
  EXPECT_FALSE(run.port.isOpen());
}

const std::string good = ":0100000012ED\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::
        testing::
            Values(RefusalCase{"NoColon", good + "  0100000012ED\r\n",
                               "\nNot correct .HEX file - couldn't see ':'\n"
                               "test.hex:2:3: a record begins with ':', not '0'\n"},
                   RefusalCase{"NoColonWhateverFollows", "x:00000001FF\r\n",
                               "\nNot correct .HEX file - couldn't see ':'\n"
                               "test.hex:1:1: a record begins with ':', not 'x'\n"},
                   RefusalCase{"Checksum", good + ":0100000012EE\r\n",
                               "\nBad .HEX file checksum on line  2 \n"
                               "test.hex:2:12: the checksum is EE, the record needs ED\n"},
                   RefusalCase{"ChecksumBeforeLength", ":0200000012ED\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:2: the byte count 02 says 2 data bytes, the line holds "
                               "1 data byte\n"},
                   RefusalCase{"CountDoesNotMatch", good + good + ":0200000000FE\r\n",
                               "\nBad .HEX file length on line  3 \n"
                               "test.hex:3:2: the byte count 02 says 2 data bytes, the line holds "
                               "1 data byte\n"},
                   // Not decoded: its last digit has no partner.
                   RefusalCase{
                       "OddDigitCount", good + ":0100000012E\r\n",
                       "\nBad .HEX file length on line  2 \n"
                       "test.hex:2:12: 11 digits after ':', the last one without a partner\n"},
                   RefusalCase{
                       "Capacity", dataRecord(0xFFF1, 16) + "\r\n",
                       "\n.HEX file contains data above chip memory capacity \non line  1 \n"
                       "test.hex:1:4: data at FFF1-10000 lies beyond the chip's last address "
                       "FFFF\n"},
                   // Empty lines and the parts of comma-split lines count.
                   RefusalCase{"EmptyLinesCount", good + "\r\n" + good + good + ":0100000012EE\r\n",
                               "\nBad .HEX file checksum on line  5 \n"
                               "test.hex:5:12: the checksum is EE, the record needs ED\n"},
                   RefusalCase{"CommaPartsCount", good + ":00000001FF,:0100000012EE\r\n",
                               "\nBad .HEX file checksum on line  3 \n"
                               "test.hex:2:24: the checksum is EE, the record needs ED\n"},
                   RefusalCase{"LfLineEnds", ":0100000012ED\n\n:0100000012ED\n:0100000012EE\n",
                               "\nBad .HEX file checksum on line  4 \n"
                               "test.hex:4:12: the checksum is EE, the record needs ED\n"},
                   // Only 0-9 and A-F pass, whatever the sum of the values other
                   // characters decode to.
                   RefusalCase{"LetterBeyondF", good + ":010000004GAF\r\n",
                               "\nBad .HEX file checksum on line  2 \n"
                               "test.hex:2:11: 'G' is not a hexadecimal digit\n"},
                   // G would read as 16 and make the sum come right.
                   RefusalCase{"LetterBeyondFAtTheEnd", good + ":010000001FDG\r\n",
                               "\nBad .HEX file checksum on line  2 \n"
                               "test.hex:2:13: 'G' is not a hexadecimal digit\n"},
                   RefusalCase{"LowerCaseLetterBeyondF", ":010000001Fdg\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:13: 'g' is not a hexadecimal digit\n"},
                   RefusalCase{"ColonInside", ":01000000:2CD\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:10: ':' is not a hexadecimal digit\n"},
                   RefusalCase{"SpaceInside", ":01000000 2FD\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:10: the byte 20 is not a hexadecimal digit\n"},
                   RefusalCase{"NotHexInTheAddressHigh", ":01Z0000000CF\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:4: 'Z' is not a hexadecimal digit\n"},
                   RefusalCase{"NegativeDigitInTheAddress", ":01/00000000F\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:4: '/' is not a hexadecimal digit\n"},
                   RefusalCase{"NotHexInTheAddressLow", ":01FFZ00000D0\r\n",
                               "\nBad .HEX file checksum on line  1 \n"
                               "test.hex:1:6: 'Z' is not a hexadecimal digit\n"},
                   // Types above 05.
                   RefusalCase{"RecordType06", good + ":00000006FA\r\n",
                               "\nBad .HEX file record type on line  2 \n"
                               "test.hex:2:8: record type 06 is none of 00 to 05\n"},
                   RefusalCase{"RecordTypeFF", ":000000FF01\r\n",
                               "\nBad .HEX file record type on line  1 \n"
                               "test.hex:1:8: record type FF is none of 00 to 05\n"},
                   RefusalCase{"LengthBeforeRecordType", ":01000006F9\r\n",
                               "\nBad .HEX file length on line  1 \n"
                               "test.hex:1:2: the byte count 01 says 1 data byte, the line holds 0 "
                               "data bytes\n"},
                   RefusalCase{"RecordTypeBeforeCapacity",
                               makeRecord(7, 0xFFF8, std::vector<int>(16, 0)),
                               "\nBad .HEX file record type on line  1 \n"
                               "test.hex:1:8: record type 07 is none of 00 to 05\n"},
                   // An extended address needs its two bytes.
                   RefusalCase{
                       "LinearAddressOfThreeBytes", makeRecord(4, 0, {0, 1, 0}) + "\r\n",
                       "\nBad .HEX file length on line  1 \n"
                       "test.hex:1:2: an extended address record holds 2 data bytes, not 3\n"},
                   RefusalCase{
                       "SegmentAddressOfOneByte", good + makeRecord(2, 0, {0x10}) + "\r\n",
                       "\nBad .HEX file length on line  2 \n"
                       "test.hex:2:2: an extended address record holds 2 data bytes, not 1\n"},
                   // Data is checked by its full address, on the data record's line.
                   RefusalCase{
                       "BehindLinearAddress1",
                       makeRecord(4, 0, {0, 1}) + "\r\n" + dataRecord(0x1000, 16) + "\r\n",
                       "\n.HEX file contains data above chip memory capacity \non line  2 \n"
                       "test.hex:2:4: data at 11000-1100F lies beyond the chip's last address "
                       "FFFF\n"},
                   RefusalCase{
                       "BehindSegment1000",
                       good + makeRecord(2, 0, {0x10, 0x00}) + "\n" + dataRecord(0x0000, 1) + "\n" +
                           endRecord + "\n",
                       "\n.HEX file contains data above chip memory capacity \non line  3 \n"
                       "test.hex:3:4: data at 10000-10000 lies beyond the chip's last address "
                       "FFFF\n"},
                   RefusalCase{
                       "RunsPastTheChipBehindASegment",
                       makeRecord(2, 0, {0x0F, 0xFF}) + "\r\n" + dataRecord(0x0008, 16) + "\r\n",
                       "\n.HEX file contains data above chip memory capacity \non line  2 \n"
                       "test.hex:2:4: data at FFF8-10007 lies beyond the chip's last address "
                       "FFFF\n"},
                   // A byte given two values: the chip can hold only one.
                   RefusalCase{
                       "Overlap",
                       dataRecord(0x0100, 4) + "\r\n" + makeRecord(0, 0x0102, {9}) + "\r\n" +
                           endRecord + "\r\n",
                       "\n.HEX file gives address 0102 two different values on line  2 \n"
                       "test.hex:2:10: an earlier line gives 0102 the value 02, this one 09\n"},
                   RefusalCase{
                       "OverlapByFullAddress",
                       makeRecord(2, 0, {0x01, 0x00}) + "\n" + dataRecord(0x0000, 4) +
                           "\n" + makeRecord(4, 0, {0, 0}) + "\n" + makeRecord(0, 0x1002, {2, 7}) +
                           "\n",
                       "\n.HEX file gives address 1003 two different values on line  4 \n"
                       "test.hex:4:12: an earlier line gives 1003 the value 03, this one 07\n"},
                   RefusalCase{
                       "OverlapBehindTheEndRecord",
                       dataRecord(0xFFF0, 16) + "\n" + endRecord + "\n" + dataRecord(0xFFFF, 1) +
                           "\n",
                       "\n.HEX file gives address FFFF two different values on line  3 \n"
                       "test.hex:3:10: an earlier line gives FFFF the value 0F, this one 00\n"},
                   // What follows an end record is checked like the rest.
                   RefusalCase{
                       "ChecksumBehindTheEndRecord", good + endRecord + "\r\n" + ":0100000012EE\r\n",
                       "\nBad .HEX file checksum on line  3 \n"
                       "test.hex:3:12: the checksum is EE, the record needs ED\n"},
                   // Too long to decode, with an even number of characters.
                   RefusalCase{"EvenLineOf100000Characters", ":" + std::string(99999, '0') + "\r\n",
                               "\nBad .HEX file length on line  1 \n"
                               "test.hex:1:100000: 99999 digits after ':', the last one without a "
                               "partner\n"},
                   RefusalCase{
                       "LineTwelve",
                       [] {
                         std::string file;
                         for (int i = 0; i < 11; ++i) file += good;
                         return file + ":0100000012EE\r\n";
                       }(),
                       "\nBad .HEX file checksum on line  12 \n"
                       "test.hex:12:12: the checksum is EE, the record needs ED\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that does not say its size, or grows while it is read, is not
// read beyond the size no HEX file for these chips comes near.
TEST_F(IntegrityPassTest, StopsReadingAFileThatGrowsBeyondTheLargestHexFile) {
  class EndlessEmptyLines final : public ByteReader {
   public:
    int peek() override { return '\n'; }
    int get() override { return '\n'; }
    bool failed() const override { return false; }
  };
  run.settings.hexFilePath = "growing.hex";
  run.hexFile = std::make_unique<EndlessEmptyLines>();
  try {
    integrityPass(run);
    ADD_FAILURE() << "the pass ended";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitStatus, exitFileFault);
  }
  EXPECT_EQ(console.text(), passHeader +
                                "\ngrowing.hex is 16777217 bytes: more than 16 MB, far more than "
                                "any HEX file for\nthese chips. Is it the right file?\n");
  EXPECT_EQ(run.hexFile, nullptr);
}

TEST_F(IntegrityPassTest, ReadsNoLineBehindTheFirstBadOne) {
  // Line 2 would raise error 9; line 1 is refused first.
  EXPECT_EQ(pass(":0100000012EE\r\n" + dataRecord(0, 128) + "\r\n"), exitFileFault);
  EXPECT_EQ(console.text(), passHeader +
                                "\nBad .HEX file checksum on line  1 \n"
                                "test.hex:1:12: the checksum is EE, the record needs ED\n");
}

// --- page map -------------------------------------------------------------------

struct PageCase {
  const char* name;
  std::string file;
  std::set<int> pages;
};

class PageMapTest : public IntegrityPassTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageMapTest, MarksThePagesOfDataRecords) {
  EXPECT_EQ(pass(GetParam().file), std::nullopt) << console.text();
  EXPECT_EQ(console.text(), passHeader);
  EXPECT_EQ(markedPages(), GetParam().pages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageMapTest,
    ::testing::Values(
        PageCase{"CrossesIntoPage1", dataRecord(0x00F8, 16) + "\r\n" + endRecord, {0, 1}},
        PageCase{"WithinPage1", dataRecord(0x0100, 16) + "\r\n" + endRecord, {1}},
        PageCase{"LastByteEndsPage0", dataRecord(0x00F0, 16) + "\r\n" + endRecord, {0}},
        PageCase{"At8000", dataRecord(0x8000, 16) + "\r\n" + endRecord, {128}},
        PageCase{"UpToFFFF", dataRecord(0xFFF0, 16) + "\r\n" + endRecord, {255}},
        PageCase{"LargestRecord", dataRecord(0x10C0, 128) + "\r\n" + endRecord, {0x10, 0x11}},
        PageCase{"OtherTypesMarkNothing",
                 dataRecord(0x3000, 1) + "\r\n" + makeRecord(2, 0, {0x10, 0x00}) + "\r\n" +
                     makeRecord(3, 0x2000, {1, 2, 3}) + "\r\n" + makeRecord(5, 0x4000, {7, 2}) +
                     "\r\n" + endRecord,
                 {0x30}},
        PageCase{
            "BehindASegmentBase",
            makeRecord(2, 0, {0x01, 0x00}) + "\r\n" + dataRecord(0x0020, 16) + "\r\n" + endRecord,
            {0x10}},
        PageCase{"BehindLinearAddress0",
                 makeRecord(4, 0, {0, 0}) + "\n" + dataRecord(0x80F8, 16) + "\n" + endRecord,
                 {0x80, 0x81}},
        PageCase{"TheLatestBaseCounts",
                 makeRecord(4, 0, {0, 1}) + "\n" + makeRecord(2, 0, {0x02, 0x00}) + "\n" +
                     dataRecord(0x0100, 1) + "\n" + makeRecord(4, 0, {0, 0}) + "\n" +
                     dataRecord(0x0300, 1) + "\n" + endRecord,
                 {0x21, 0x03}},
        PageCase{"LowerCaseDigits",
                 ":02a0f000beefc1\n:02B0F000bEeFb1\n:020000040000fa\n:00000001ff\n",
                 {0xA0, 0xB0}},
        // Files joined with cat: the data behind the end record counts.
        PageCase{"BehindTheEndRecord",
                 dataRecord(0x0100, 4) + "\n" + endRecord + "\n" + dataRecord(0x4000, 4) + "\n" +
                     endRecord + "\n",
                 {0x01, 0x40}},
        PageCase{"LfLineEnds",
                 dataRecord(0x0000, 16) + "\n" + dataRecord(0x2345, 16) + "\n" + endRecord + "\n",
                 {0x00, 0x23}},
        PageCase{"CtrlZEndsTheFile",
                 dataRecord(0x0300, 4) + "\r\n" + endRecord +
                     "\r\n\x1a"
                     "garbage",
                 {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing to program, yet a download would set the status byte to 00 and
// the chip no longer enter its boot loader after reset.
class NoDataTest : public IntegrityPassTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(NoDataTest, RefusesTheFileAndMarksNothing) {
  EXPECT_EQ(pass(GetParam().file), exitFileFault);
  EXPECT_EQ(console.text(), passHeader +
                                "\n.HEX file contains no data to program\n"
                                "test.hex: no data record with a byte in it\n");
  EXPECT_EQ(markedPages(), GetParam().pages);
  EXPECT_EQ(run.hexFile, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDataTest,
    ::testing::Values(
        PageCase{"EndRecordOnly", endRecord + "\r\n", {}}, PageCase{"OneEmptyLine", "\r\n", {}},
        PageCase{"BlankLinesOnly", "\n\n  \n\t\n", {}},
        PageCase{"OnlyEmptyRecords",
                 makeRecord(0, 0x5000, {}) + "\n" + makeRecord(4, 0, {0, 0}) + "\n" + endRecord,
                 {}},
        PageCase{"OtherTypesMarkNothing",
                 makeRecord(2, 0, {0x10, 0x00}) + "\r\n" + makeRecord(3, 0x2000, {1, 2, 3}) +
                     "\r\n" + makeRecord(5, 0x4000, {7, 2}) + "\r\n",
                 {}},
        // Start records carry nothing for the flash, at any address and count.
        PageCase{"StartRecordsOfAnyCount",
                 makeRecord(3, 0xFFFF, {0x07}) + "\n" + makeRecord(5, 0xFFF0, {0, 0, 0, 0, 0, 0}) +
                     "\n" + makeRecord(3, 0, {}) + "\n",
                 {}},
        PageCase{"CountZeroBehindAFarBase",
                 makeRecord(4, 0, {0xFF, 0xFF}) + "\n" + makeRecord(0, 0xFFFF, {}) + "\n",
                 {}},
        PageCase{"CountZeroNeverRefused",
                 makeRecord(0, 0xFFFF, {}) + "\r\n" + makeRecord(1, 0xFFFF, {}) + "\r\n",
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file cut short at a line end looks whole; the download goes on.
TEST_F(IntegrityPassTest, AFileWithoutAnEndRecordIsTakenWithANote) {
  EXPECT_EQ(pass(dataRecord(0x0100, 16) + "\r\n" + dataRecord(0x0110, 16) + "\r\n"), std::nullopt);
  EXPECT_EQ(console.text(), passHeader + "No end record: the file may be cut short\n");
  EXPECT_EQ(markedPages(), (std::set<int>{1}));
  ASSERT_NE(run.hexFile, nullptr);
}

TEST_F(IntegrityPassTest, AnEndRecordAnywhereIsAnEndRecord) {
  EXPECT_EQ(pass(dataRecord(0x0100, 16) + "\n" + endRecord + "\n" + dataRecord(0x0200, 16) + "\n"),
            std::nullopt);
  EXPECT_EQ(console.text(), passHeader);
}

TEST_F(IntegrityPassTest, SetsPage256BeforeTheCapacityRefusal) {
  EXPECT_EQ(pass(dataRecord(0x1000, 1) + "\r\n" + dataRecord(0xFFF1, 16) + "\r\n"), exitFileFault);
  EXPECT_EQ(markedPages(), (std::set<int>{0x10, 255, 256}));
}

TEST_F(IntegrityPassTest, EveryPageBeyondTheChipIsPage256) {
  // Full address 0xFFFF0000 + 0xFF80: far beyond the map's last entry.
  EXPECT_EQ(pass(makeRecord(4, 0, {0xFF, 0xFF}) + "\r\n" + dataRecord(0xFF80, 0x7F) + "\r\n"),
            exitFileFault);
  EXPECT_EQ(markedPages(), (std::set<int>{256}));
}

TEST_F(IntegrityPassTest, ClearsThePageMapOfAnEarlierPass) {
  ASSERT_EQ(pass(dataRecord(0x4000, 1) + "\r\n"), std::nullopt);
  run.hexFile.reset();
  ASSERT_EQ(pass(dataRecord(0x5000, 1) + "\r\n"), std::nullopt);
  EXPECT_EQ(markedPages(), (std::set<int>{0x50}));
}

// --- errors through the fatal report ---------------------------------------------

struct FatalCase {
  const char* name;
  std::string file;
  int error;
};

class FatalTest : public IntegrityPassTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalTest, RaisesTheError) {
  try {
    pass(GetParam().file);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, GetParam().error);
  }
  EXPECT_EQ(console.text(), passHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FatalTest,
    ::testing::Values(FatalCase{"EmptyFile", "", err::inputPastEnd},
                      FatalCase{"SpacesOnly", "     ", err::inputPastEnd},
                      FatalCase{"SpacesAfterTheLastLine", good + "  ", err::inputPastEnd},
                      FatalCase{"LineOf269Characters", dataRecord(0, 129) + "\r\n",
                                err::subscriptOutOfRange},
                      FatalCase{"LineOf100001Characters", ":" + std::string(100000, '0') + "\r\n",
                                err::subscriptOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the bytes kept for the programming pass ----------------------------------------

std::vector<std::string> linesLeft(ByteReader& file) {
  std::vector<std::string> lines;
  do {
    lines.push_back(readHexLine(file, testPlace));
  } while (!hexFileEnded(file));
  return lines;
}

TEST_F(IntegrityPassTest, LeavesTheCheckedLinesToReadFromTheStart) {
  // Ctrl-Z ends the file for both passes.
  ASSERT_EQ(pass(":0100000012ED\r\n\r\n\" :0100000012ED \",:00000001FF\n\x1a:0100000012EE"),
            std::nullopt);
  ASSERT_NE(run.hexFile, nullptr);
  EXPECT_EQ(linesLeft(*run.hexFile),
            (std::vector<std::string>{":0100000012ED", "", ":0100000012ED", ":00000001FF"}));
}

TEST_F(IntegrityPassTest, OpensTheFileOnce) {
  ASSERT_EQ(pass(dataRecord(0, 1) + "\r\n" + endRecord + "\r\n"), std::nullopt);
  EXPECT_EQ(files.opened, (std::vector<std::string>{"test.hex"}));
}

// A build still writing the file, an editor saving it: the programming
// pass reads the lines that were checked.
TEST_F(IntegrityPassTest, AFileChangedOrGoneAfterThePassIsReadAsChecked) {
  const std::string checked = dataRecord(0x0100, 16) + "\r\n" + endRecord + "\r\n";
  for (const char* change : {"rewritten", "cut short", "removed"}) {
    SCOPED_TRACE(change);
    run.hexFile.reset();
    ASSERT_EQ(pass(checked), std::nullopt);
    if (change == std::string("rewritten")) {
      dir.write("test.hex", dataRecord(0x2000, 16) + "\r\n" + endRecord + "\r\n");
    } else if (change == std::string("cut short")) {
      dir.write("test.hex", checked.substr(0, 20));
    } else {
      std::filesystem::remove(dir.path() / "test.hex");
    }
    EXPECT_EQ(linesLeft(*run.hexFile),
              (std::vector<std::string>{dataRecord(0x0100, 16), endRecord}));
  }
}

TEST_F(IntegrityPassTest, DoesNotReopenARefusedFile) {
  ASSERT_EQ(pass(":0100000012EE\r\n"), exitFileFault);
  EXPECT_EQ(files.opened, (std::vector<std::string>{"test.hex"}));
}

// --- the summary of the data -------------------------------------------------------

struct SummaryCase {
  const char* name;
  std::string file;
  DataSummary summary;
};

class DataSummaryTest : public IntegrityPassTest,
                        public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(DataSummaryTest, CountsTheDistinctBytesAndTheirRange) {
  ASSERT_EQ(pass(GetParam().file), std::nullopt) << console.text();
  EXPECT_EQ(run.dataSummary.dataBytes, GetParam().summary.dataBytes);
  EXPECT_EQ(run.dataSummary.lowestAddress, GetParam().summary.lowestAddress);
  EXPECT_EQ(run.dataSummary.highestAddress, GetParam().summary.highestAddress);
  EXPECT_EQ(run.dataSummary.empty(), GetParam().summary.dataBytes == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSummaryTest,
    ::testing::Values(
        SummaryCase{"OneRecord", dataRecord(0x0100, 16) + "\r\n", {16, 0x0100, 0x010F}},
        // The same value twice is no conflict, and counts once.
        SummaryCase{"SameValueOverlapCountsOnce",
                    makeRecord(0, 0x0108, {8, 9, 10, 11, 12, 13, 14, 15, 0x10, 0x11, 0x12, 0x13}) +
                        "\n" + dataRecord(0x0100, 16) + "\n" + dataRecord(0x0100, 16) + "\n",
                    {20, 0x0100, 0x0113}},
        SummaryCase{"BothEndsOfTheChip",
                    dataRecord(0xFFF0, 16) + "\n" + makeRecord(0, 0x4000, {}) + "\n" +
                        dataRecord(0x0000, 1) + "\n",
                    {17, 0x0000, 0xFFFF}},
        SummaryCase{"FullAddressBehindASegment",
                    makeRecord(2, 0, {0x01, 0x00}) + "\n" + dataRecord(0x0000, 4) + "\n",
                    {4, 0x1000, 0x1003}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace romsend::testing
