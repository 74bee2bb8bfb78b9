// Whole downloads of files with address and start records, and of files
// that change while the download runs: what reaches the chip is the data
// and end records that the integrity pass checked, and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using testing::DeviceTap;
using testing::Download;
using testing::expectFlashEquals;
using Lines = std::vector<std::string>;

const std::string examples = std::string(ROMSEND_SOURCE_DIR) + "/examples/";

// The loader's own commands that a download into a fresh chip sends.
const std::string crystal = ":010000020BF2";
const std::string eraseBlock0 = ":020000030100FA";
const std::string eraseBlock3 = ":0200000301807A";
const std::string eraseBlock4 = ":0200000301C03A";
// The reads, the rewrite of a fresh chip's boot vector and status byte, and
// the reads again that check the rewrite.
const Lines readsAndBootRewrite = {":020000050702F0",   ":020000050701F1",   ":020000030400F7",
                                   ":030000030601FCF7", ":03000003060000F4", ":020000050702F0",
                                   ":020000050701F1"};
const Lines readsOnly = {":020000050702F0", ":020000050701F1"};

std::string recordType(const std::string& record) {
  return record.size() >= 9 ? record.substr(7, 2) : std::string{};
}

bool dataOrEnd(const std::string& record) {
  return recordType(record) == "00" || recordType(record) == "01";
}

// The records the loader received, split into data and end records and
// everything else.
struct LoggedRecords {
  Lines programmed;
  Lines commands;
};

LoggedRecords loggedRecords(const sim::SimulatedTarget& target) {
  LoggedRecords logged;
  for (const auto& entry : target.loader().records()) {
    (dataOrEnd(entry.text) ? logged.programmed : logged.commands).push_back(entry.text);
  }
  return logged;
}

// The file's record lines of type 00 and 01, trimmed as the reader trims them.
Lines dataAndEndLines(const std::string& hex) {
  Lines lines;
  std::istringstream in(hex);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (dataOrEnd(line)) lines.push_back(line);
  }
  return lines;
}

Lines concat(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The dots printed after "Programming...", wherever the console wrapped them.
std::size_t programmingDots(const std::string& transcript) {
  const auto start = transcript.find("Programming...");
  const auto end = transcript.find("Reading Boot");
  if (start == std::string::npos || end == std::string::npos) return 0;
  const std::string dots = transcript.substr(start + 14, end - start - 14);
  return static_cast<std::size_t>(std::count(dots.begin(), dots.end(), '.'));
}

// --- other tools' output ----------------------------------------------------------

struct ConvertedCase {
  const char* file;      // as a tool wrote it
  const char* original;  // the compiler's image it was made from
  Lines erasures;
};

class ConvertedImage : public ::testing::TestWithParam<ConvertedCase> {};

TEST_P(ConvertedImage, LandsLikeTheCompilersImageWithNoAddressOrStartRecordSent) {
  const std::string hex = testing::readFile(examples + GetParam().file);
  ASSERT_FALSE(hex.empty()) << GetParam().file;
  Download d(sim::LoaderConfig{}, hex);  // a fresh chip
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_NE(result.transcript.find("Download successfully completed\n"), std::string::npos);

  expectFlashEquals(d.target, sim::flashFromHex(testing::readFile(examples + GetParam().original)));
  const LoggedRecords logged = loggedRecords(d.target);
  EXPECT_EQ(logged.programmed, dataAndEndLines(hex));
  EXPECT_EQ(logged.commands, concat(concat({crystal}, GetParam().erasures), readsAndBootRewrite));
  EXPECT_EQ(programmingDots(result.transcript), dataAndEndLines(hex).size());
}

const Lines blinkErasures = {eraseBlock0};
const Lines tablesErasures = {eraseBlock0, eraseBlock3, eraseBlock4};

INSTANTIATE_TEST_SUITE_P(
    Examples, ConvertedImage,
    ::testing::Values(ConvertedCase{"blink-srec.hex", "blink.hex", blinkErasures},
                      ConvertedCase{"tables-srec.hex", "tables.hex", tablesErasures},
                      ConvertedCase{"blink-srec-start.hex", "blink.hex", blinkErasures},
                      ConvertedCase{"tables-srec-start.hex", "tables.hex", tablesErasures},
                      ConvertedCase{"blink-srec16.hex", "blink.hex", blinkErasures},
                      ConvertedCase{"tables-srec16.hex", "tables.hex", tablesErasures},
                      ConvertedCase{"blink-objcopy.hex", "blink.hex", blinkErasures},
                      ConvertedCase{"tables-objcopy.hex", "tables.hex", tablesErasures}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// --- the loader's commands in a file ------------------------------------------------

TEST(HexRecords, CommandLookalikesInAFileAreNeverSent) {
  // A full chip erase, security bit 2 and objcopy's start segment address,
  // all of type 03, around three data records.
  const std::string hex =
      ":0100000307F5\r\n"
      ":10000000020100E4F5A0F5B07590FF80FE0000004D\r\n"
      ":020000030501F5\r\n"
      ":100010000102030405060708090A0B0C0D0E0F1058\r\n"
      ":04002000DEADBEEFA4\r\n"
      ":0400000300000006F3\r\n"
      ":00000001FF\r\n";
  auto config = Download::ready();
  config.flash.assign(sim::kFlashSize, sim::kErased);
  config.flash[0x8000] = 0x5A;  // an earlier program's byte in block 3
  Download d(config, hex);
  const auto result = d.run();

  EXPECT_EQ(result.transcript,
            testing::openingLines +
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Programming.......\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
  sim::Flash expected = sim::flashFromHex(hex);
  expected[0x8000] = 0x5A;
  expectFlashEquals(d.target, expected);
  EXPECT_EQ(d.target.loader().blockErasures(), (std::array<unsigned, 5>{1, 0, 0, 0, 0}));
  EXPECT_EQ(d.target.loader().fullChipErasures(), 0u);
  EXPECT_EQ(d.target.loader().securityBits(), 0);
}

// --- extended addresses -----------------------------------------------------------

TEST(HexRecords, DataBehindASegmentBaseInsideTheChipLandsAtItsFullAddress) {
  const std::string data = ":10001000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF68";  // at 0x0010
  const std::string hex = ":020000020800F4\n"                              // base 0x8000
                          + data + "\n" +
                          ":020000020000FC\n"  // base 0 again
                          ":0100000012ED\n"
                          ":00000001FF\n";
  Download d(Download::ready(), hex);
  const auto result = d.run();

  EXPECT_EQ(result.transcript,
            testing::openingLines +
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Erasing Block 3...\n"
                "Programming......\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  // Rebuilt for 0x8010, with its own checksum.
  EXPECT_EQ(loggedRecords(d.target).programmed,
            (Lines{":10801000A0A1A2A3A4A5A6A7A8A9AAABACADAEAFE8", ":0100000012ED", ":00000001FF"}));
  const sim::Flash& flash = d.target.loader().flash();
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(flash[0x8010 + i], 0xA0 + i) << i;
    EXPECT_EQ(flash[0x0010 + i], sim::kErased) << i;
  }
  EXPECT_EQ(flash[0x0000], 0x12);
  expectFlashEquals(d.target, sim::flashFromHex(hex));
}

// Refused files: the message names the line, and the port has seen nothing.
struct RefusedCase {
  const char* name;
  std::string hex;
  std::string message;
};

class RefusedFile : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFile, IsRefusedBeforeAnythingIsSent) {
  Download d(Download::ready(), GetParam().hex);
  const auto result = d.run();
  EXPECT_EQ(result.transcript, testing::openingLines + GetParam().message);
  EXPECT_EQ(result.exitStatus, exitFileFault);
  EXPECT_EQ(d.linesSent(), "");
  EXPECT_FALSE(d.target.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFile,
    ::testing::Values(
        // Data for 0x11000, which a 16-bit address alone would put at 0x1000.
        RefusedCase{
            "BehindLinearAddress1", ":020000040001F9\r\n:0110000012DD\r\n:00000001FF\r\n",
            "\n.HEX file contains data above chip memory capacity \non line  2 \n"
            "MYFILE.HEX:2:4: data at 11000-11000 lies beyond the chip's last address FFFF\n"},
        // "4G" decodes to 0x50 and the sum comes right.
        RefusedCase{"LetterBeyondFWithARightSum",
                    ":0100000012ED\r\n:0100010012EC\r\n:010002004GAD\r\n:00000001FF\r\n",
                    "\nBad .HEX file checksum on line  3 \n"
                    "MYFILE.HEX:3:11: 'G' is not a hexadecimal digit\n"},
        RefusedCase{"RecordTypeAbove05", ":0100000012ED\r\n:0100000607F2\r\n:00000001FF\r\n",
                    "\nBad .HEX file record type on line  2 \n"
                    "MYFILE.HEX:2:8: record type 06 is none of 00 to 05\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a file that changes during the download -------------------------------------

struct ChangedCase {
  const char* name;
  std::string content;  // what the file holds once the conversation has begun
  bool removed;
};

class FileChangedAfterTheCheck : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(FileChangedAfterTheCheck, TheChipGetsExactlyTheCheckedLines) {
  Download d;
  DeviceTap tap(d.target);
  bool changed = false;
  tap.onWrite = [&](std::string_view) {
    if (changed) return;
    changed = true;
    if (GetParam().removed) {
      std::filesystem::remove(d.dir.path() / "MYFILE.HEX");
    } else {
      d.dir.write("MYFILE.HEX", GetParam().content);
    }
  };
  d.device = &tap;
  const auto result = d.run();

  ASSERT_TRUE(changed);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
  expectFlashEquals(d.target, sim::flashFromHex(testing::smallHex));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileChangedAfterTheCheck,
    ::testing::Values(ChangedCase{"CutShort", std::string(testing::smallHex).substr(0, 50), false},
                      ChangedCase{"RewrittenWithOtherData",
                                  ":020000040001F9\r\n:0100000307F5\r\n:0110000012DD\r\n"
                                  ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n:00000001FF\r\n",
                                  false},
                      ChangedCase{"Removed", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace romsend
