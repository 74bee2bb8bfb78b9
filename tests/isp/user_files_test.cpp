// Whole downloads of the files users name and toolchains write: names with
// blanks, lower-case digits, overlapping records, files without data or
// without an end record, files joined with cat.

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "download_fixture.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using testing::Download;
using testing::expectFlashHolds;

const std::string words = "to com2 at 57600 baud at 11.0592Mhz";

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

TEST(UserFiles, ANameWithBlanksIsNamedAsOneArgument) {
  Download d;
  d.dir.write("my file.hex", testing::smallHex);
  const auto result = testing::runWithArguments(
      {"my file.hex", "to", "com2", "at", "57600", "baud", "at", "11.0592Mhz"}, d.dir.path(),
      d.target, d.clock);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(result.transcript.substr(0, 75),
            "\nRomsend my file.hex to com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\nOpe");
  EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
  expectFlashHolds(d.target, testing::smallHex);
}

// The argument after --read, --compare and --check is a file's name as the
// shell gave it: --read must never write a file the user did not name.
TEST(UserFiles, TheNameAfterAJobsOptionIsOneArgumentWhetherOrNotTheFileExists) {
  Download d;
  const auto read = testing::runWithArguments(
      {"--read", "my out.hex", "com2", "--range=0000-000F"}, d.dir.path(), d.target, d.clock);
  EXPECT_EQ(read.exitStatus, exitSuccess) << read.transcript;
  EXPECT_TRUE(read.transcript.ends_with("Flash 0000-000F (16 bytes) written to my out.hex\n"))
      << read.transcript;
  EXPECT_TRUE(std::filesystem::is_regular_file(d.dir.path() / "my out.hex"));
  EXPECT_FALSE(std::filesystem::exists(d.dir.path() / "my"));

  d.dir.write("new fw.hex", testing::smallHex);
  for (const char* job : {"--check", "--compare"}) {
    const auto result = testing::runWithArguments({job, "new fw.hex", "com2"}, d.dir.path(),
                                                  d.target, d.clock);
    EXPECT_NE(result.transcript.find("new fw.hex"), std::string::npos) << result.transcript;
    EXPECT_EQ(result.transcript.find("Can't find"), std::string::npos) << result.transcript;
  }
  // A missing one is looked for by its whole name.
  const auto missing = testing::runWithArguments({"--check", "old fw.hex"}, d.dir.path(),
                                                 d.target, d.clock);
  EXPECT_NE(missing.transcript.find("No file matches old fw.hex"), std::string::npos)
      << missing.transcript;
}

// srec_cat, avrdude and every reader of the format take them.
TEST(UserFiles, LowerCaseDigitsLandAsTheyReadAndGoOutInUpperCase) {
  const std::string lower = lowerCase(testing::smallHex);
  ASSERT_NE(lower, testing::smallHex);
  Download d(Download::ready(), lower);
  const auto result = d.run(words);
  EXPECT_EQ(result.transcript,
            testing::openingLines +
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Programming.......\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
  expectFlashHolds(d.target, testing::smallHex);
}

struct RefusedFile {
  const char* name;
  std::string hex;
  std::string message;  // what follows the integrity check's own line
};

class RefusedFileTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedFileTest, EndsTheRunWithNothingSent) {
  Download d(Download::ready(), GetParam().hex);
  const sim::Flash before = d.target.loader().flash();
  const auto result = d.run(words);
  EXPECT_EQ(result.transcript, testing::openingLines + GetParam().message);
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(d.linesSent(), "");
  EXPECT_FALSE(d.target.isOpen());
  EXPECT_EQ(d.target.loader().flash(), before);
  EXPECT_EQ(d.target.loader().status(), 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        // Sent, it would erase, program up to the overlap and stop on "R"
        // with the chip half written.
        RefusedFile{"Overlap",
                    ":04002000DEADBEEFA4\r\n:10000000020100E4F5A0F5B07590FF80FE0000004D\r\n"
                    ":0100220000DD\r\n:00000001FF\r\n",
                    "\n.HEX file gives address 0022 two different values on line  3 \n"},
        // Nothing to program, yet the status byte would be set to 00.
        RefusedFile{"EndRecordOnly", ":00000001FF\r\n",
                    "\n.HEX file contains no data to program\n"},
        RefusedFile{"BlankLines", "\r\n\r\n", "\n.HEX file contains no data to program\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserFiles, TheSameValueTwiceIsNoOverlap) {
  const std::string hex =
      ":10000000020100E4F5A0F5B07590FF80FE0000004D\r\n"
      ":0400020000E4F5A081\r\n"
      ":00000001FF\r\n";
  Download d(Download::ready(), hex);
  const auto result = d.run(words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  expectFlashHolds(d.target, hex);
}

// A file cut short at a line end looks whole but for its end record.
TEST(UserFiles, NoEndRecordIsSaidInOneLineAndTheDownloadGoesOn) {
  const std::string hex =
      ":10000000020100E4F5A0F5B07590FF80FE0000004D\r\n"
      ":04002000DEADBEEFA4\r\n";
  Download d(Download::ready(), hex);
  const auto result = d.run(words);
  EXPECT_EQ(result.transcript,
            testing::openingLines +
                "No end record: the file may be cut short\n"
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Programming.....\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  expectFlashHolds(d.target, hex);
}

// Two files joined with cat go in whole, both end records included.
TEST(UserFiles, RecordsBehindAnEndRecordAreCheckedAndSent) {
  const std::string first = ":04002000DEADBEEFA4\r\n:00000001FF\r\n";
  const std::string second = ":04800000CAFEF00DB7\r\n:00000001FF\r\n";
  Download d(Download::ready(), first + second);
  const auto result = d.run(words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_NE(result.transcript.find("Erasing Block 0...\nErasing Block 3...\nProgramming.......\n"),
            std::string::npos)
      << result.transcript;
  const std::string sent = d.linesSent();
  EXPECT_NE(sent.find(upperCase(":04002000DEADBEEFA4\r:00000001FF\r:04800000CAFEF00DB7\r"
                                ":00000001FF\r")),
            std::string::npos)
      << sent;
  // The image the two files make together.
  expectFlashHolds(d.target, ":04002000DEADBEEFA4\r\n" + second);
}

// Only the words after the file name ask for security.
TEST(UserFiles, ASecurityWordInTheFileNameProtectsNothing) {
  struct Case {
    const char* tail;
    std::uint8_t securityBits;
  };
  for (const Case c : {Case{"lockdemo.hex to com2 at 57600 baud at 11.0592Mhz", 0},
                       Case{"secure-fw.hex to com2 at 57600 baud at 11.0592Mhz", 0},
                       Case{"lockdemo.hex to com2 at 57600 baud at 11.0592Mhz lock",
                            sim::kSecurityVerifyInhibit}}) {
    SCOPED_TRACE(c.tail);
    Download d;
    d.dir.write("lockdemo.hex", testing::smallHex);
    d.dir.write("secure-fw.hex", testing::smallHex);
    const auto result = d.command(c.tail);
    EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
    EXPECT_EQ(d.target.loader().securityBits(), c.securityBits);
    EXPECT_EQ(result.transcript.find("security") != std::string::npos, c.securityBits != 0);
    if (c.securityBits == 0) {
      EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
    }
  }
}

}  // namespace
}  // namespace romsend
