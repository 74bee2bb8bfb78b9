// The jobs beside the download, against the simulated chip on the virtual
// clock: asking the chip, erasing it whole, checking a file without a port.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "download_fixture.h"
#include "pass_through_device.h"
#include "isp/chip_info.h"
#include "run/run_error.h"
#include "scripted_serial_device.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using testing::AbsentSerialDevice;
using testing::DeviceTap;
using testing::Download;

const std::string infoOpening =
    "\nRomsend chip info on com2 at 57600 baud for P89C51RD+\n"
    "Opening com2: 57600,N,8,1...Sending autobaud ping...\n"
    "Reading Ids...Reading Boot...Reading Status...Reading Security...\n";

// The ping and the five reads, and nothing else.
const std::string infoLine =
    "U:020000050000F9\r:020000050001F8\r:020000050702F0\r:020000050701F1\r:020000050700F2\r";

struct InfoCase {
  const char* name;
  sim::ChipKind chip;
  std::uint8_t bootVector;
  std::uint8_t status;
  std::uint8_t securityBits;
  const char* words;
  std::string transcript;
};

class ChipInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ChipInfo, ReadsEverythingAndWritesNothing) {
  const auto& c = GetParam();
  sim::LoaderConfig config;
  config.chip = c.chip;
  config.bootVector = c.bootVector;
  config.status = c.status;
  config.securityBits = c.securityBits;
  Download d(config);
  const sim::Flash before = d.target.loader().flash();
  const auto result = d.command(std::string("--info ") + c.words);
  EXPECT_EQ(result.transcript, c.transcript);
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), infoLine);
  EXPECT_EQ(d.target.loader().flash(), before);
  EXPECT_EQ(d.target.loader().bootVector(), c.bootVector);
  EXPECT_EQ(d.target.loader().status(), c.status);
  EXPECT_EQ(d.target.loader().securityBits(), c.securityBits);
  EXPECT_FALSE(d.target.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ChipInfo,
    ::testing::Values(
        InfoCase{"FreshP89C51RDPlus", sim::ChipKind::p89c51rdPlus, 0xFC, 0xFF, 0x00,
                 "com2 at 57600 baud",
                 infoOpening +
                     "Manufacturer id  15  Philips\n"
                     "Device id        C2\n"
                     "Boot vector      FC  boot loader at FC00, the factory value\n"
                     "Status byte      FF  not 00: a boot loader starts after reset\n"
                     "Security bits    00  none set\n"
                     "After reset the chip enters its boot loader, not the user program.\n"},
        InfoCase{"T89C51RD2WithSecurityBit2", sim::ChipKind::t89c51rd2, 0xFC, 0x00, 0x02,
                 "com2 at 57600 baud for T89C51RD2",
                 "\nRomsend chip info on com2 at 57600 baud for T89C51RD2\n"
                 "Opening com2: 57600,N,8,1...Sending autobaud ping...\n"
                 "Reading Ids...Reading Boot...Reading Status...Reading Security...\n"
                 "Manufacturer id  58  Atmel\n"
                 "Device id        D7  T89C51RD2\n"
                 "Boot vector      refused by a security bit\n"
                 "Status byte      refused by a security bit\n"
                 "Security bits    02  set: 2 (inhibit verify)\n"
                 "Whether the chip starts the user program after reset is not known.\n"},
        InfoCase{"ReadyToRun", sim::ChipKind::p89c51rdPlus, 0xFC, 0x00, 0x05, "com2 at 57600 baud",
                 infoOpening +
                     "Manufacturer id  15  Philips\n"
                     "Device id        C2\n"
                     "Boot vector      FC  boot loader at FC00, the factory value\n"
                     "Status byte      00  the user program starts after reset\n"
                     "Security bits    05  set: 1 (inhibit write), 3 (external memory off)\n"
                     "After reset the chip starts the user program.\n"},
        InfoCase{"OtherBootVector", sim::ChipKind::p89c51rdPlus, 0xE0, 0x01, 0x00,
                 "com2 at 57600 baud",
                 infoOpening + "Manufacturer id  15  Philips\n"
                               "Device id        C2\n"
                               "Boot vector      E0  boot loader at E000, not the factory FC00\n"
                               "Status byte      01  not 00: a boot loader starts after reset\n"
                               "Security bits    00  none set\n"
                               "After reset the chip jumps to E000, not the user program.\n"},
        // Every digit is read as the digit it is, 9 too.
        InfoCase{"NinesInTheAnswers", sim::ChipKind::p89c51rdPlus, 0x9F, 0x90, 0x00,
                 "com2 at 57600 baud",
                 infoOpening + "Manufacturer id  15  Philips\n"
                               "Device id        C2\n"
                               "Boot vector      9F  boot loader at 9F00, not the factory FC00\n"
                               "Status byte      90  not 00: a boot loader starts after reset\n"
                               "Security bits    00  none set\n"
                               "After reset the chip jumps to 9F00, not the user program.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A loader that echoes a record's CR as CR LF, right behind the echo of its
// last character: the line end before the answer is no answer.
class CrLfAfterEcho final : public testing::PassThroughDevice {
 public:
  using PassThroughDevice::PassThroughDevice;
  bool write(std::string_view bytes) override {
    if (!bytes.empty() && bytes.back() == '\r') echoLeft_ = bytes.size() - 1;
    return PassThroughDevice::write(bytes);
  }
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override {
    std::vector<ReceivedByte> got;
    PassThroughDevice::takeReceived(got, limit);
    for (const ReceivedByte& byte : got) {
      into.push_back(byte);
      if (echoLeft_ == 0 || byte.value == '\r' || byte.value == '\n') continue;
      if (--echoLeft_ == 0) {
        into.push_back({'\r', ReceiveFlag::ok});
        into.push_back({'\n', ReceiveFlag::ok});
      }
    }
  }

 private:
  std::size_t echoLeft_ = 0;
};

TEST(ChipInfoAnswers, ALineEndRightBehindTheEchoIsNoAnswer) {
  Download d(sim::LoaderConfig{});
  CrLfAfterEcho device(d.target);
  d.device = &device;
  const auto result = d.command("--info com2 at 57600 baud");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(result.transcript,
            infoOpening +
                "Manufacturer id  15  Philips\n"
                "Device id        C2\n"
                "Boot vector      FC  boot loader at FC00, the factory value\n"
                "Status byte      FF  not 00: a boot loader starts after reset\n"
                "Security bits    00  none set\n"
                "After reset the chip enters its boot loader, not the user program.\n");
}

// An answer counts as a value only when the two digits stand right behind
// the echo and the full stop right behind them.
TEST(ChipInfoAnswers, AValueIsTwoUpperCaseDigitsAndAFullStop) {
  struct Case {
    const char* answer;
    ReadResult::Kind kind;
    int value;
  };
  const Case cases[] = {
      {"FC.", ReadResult::Kind::value, 0xFC},    {"00.", ReadResult::Kind::value, 0x00},
      {"19.", ReadResult::Kind::value, 0x19},    {"9A.", ReadResult::Kind::value, 0x9A},
      {"99.", ReadResult::Kind::value, 0x99},    {"FCX", ReadResult::Kind::unreadable, 0},
      {"FC\r", ReadResult::Kind::unreadable, 0}, {"FC", ReadResult::Kind::unreadable, 0},
      {"fc.", ReadResult::Kind::unreadable, 0},  {"G0.", ReadResult::Kind::unreadable, 0},
      {".FC", ReadResult::Kind::unreadable, 0},  {"L..", ReadResult::Kind::refused, 0},
      {"P", ReadResult::Kind::refused, 0},       {"", ReadResult::Kind::unreadable, 0},
  };
  const ChipRead& read = allChipReads()[2];  // the boot vector
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const ReadResult result = readResultOf(read, std::string(read.command.record) + c.answer);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.value, c.value);
  }
}

TEST(ChipInfoFaults, ASilentChipGetsTenPingsAndTheRetryLimit) {
  sim::LoaderConfig config;
  config.faults.silent = true;
  Download d(config);
  const auto result = d.command("--info com2 at 57600 baud");
  std::string expected =
      "\nRomsend chip info on com2 at 57600 baud for P89C51RD+\n"
      "Opening com2: 57600,N,8,1...Sending autobaud ping...Bad response..\n";
  for (int i = 1; i < 10; ++i) expected += "Sending autobaud ping...Bad response..\n";
  expected += "\nComs retry limit exceeded, exiting\n" + testing::unansweredPingAdvice("com2");
  EXPECT_EQ(result.transcript, expected);
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(d.linesSent(), "UUUUUUUUUU");
}

TEST(ChipInfoFaults, AnAnswerThatIsNeitherValueNorRefusalFailsTheRun) {
  // The chip answers "X" to the device id read.
  sim::LoaderConfig config;
  config.faults.replyX = {2};
  Download d(config);
  const auto result = d.command("--info com2 at 57600 baud");
  EXPECT_NE(result.transcript.find("Manufacturer id  15  Philips\nDevice id        no answer\n"
                                   "Boot vector      FC"),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(result.exitStatus, exitFailure);
}

sim::LoaderConfig holdingDataAndSecurity() {
  sim::LoaderConfig config;
  config.chip = sim::ChipKind::t89c51rd2;
  config.flash.assign(sim::kFlashSize, 0x00);
  config.bootVector = 0xFC;
  config.status = 0x00;
  config.securityBits = 0x03;
  return config;
}

TEST(EraseAll, LeavesTheChipBlankWithoutSecurityBitsAndSaysSo) {
  Download d(holdingDataAndSecurity());
  const auto result = d.command("--erase-all com2 at 57600 baud for T89C51RD2 at 11.0592Mhz");
  EXPECT_EQ(result.transcript,
            "\nRomsend full chip erase on com2 at 57600 baud for T89C51RD2 at 11.0592 Mhz\n"
            "Opening com2: 57600,N,8,1...Sending autobaud ping...Sending Crystal freq...\n"
            "Erasing whole chip...\n"
            "Reading Boot...Reading Status...\n"
            "Chip erased: every flash byte FF, the security bits cleared\n"
            "Boot vector      FC  boot loader at FC00, the factory value\n"
            "Status byte      FF  not 00: a boot loader starts after reset\n"
            "After reset the chip enters its boot loader, not the user program.\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), "U:010000020BF2\r:0100000307F5\r:020000050702F0\r:020000050701F1\r");
  EXPECT_EQ(d.target.loader().flash(), sim::Flash(sim::kFlashSize, sim::kErased));
  EXPECT_EQ(d.target.loader().securityBits(), 0x00);
  EXPECT_EQ(d.target.loader().bootVector(), 0xFC);
  EXPECT_EQ(d.target.loader().status(), 0xFF);
  // The chip took its 6 s over the erase, and that was waited for.
  EXPECT_GT(d.clock.now(), std::chrono::seconds(6));
  EXPECT_LT(d.clock.now(), std::chrono::milliseconds(6100));
}

TEST(EraseAll, AnEraseNeverAnsweredEndsAfterThirtySecondsWithoutAnotherErase) {
  Download d(holdingDataAndSecurity());
  DeviceTap tap(d.target);
  std::vector<Clock::Duration> erasesWritten;
  tap.onWrite = [&](std::string_view bytes) {
    if (bytes == ":0100000307F5\r") erasesWritten.push_back(d.clock.now());
  };
  // Nothing comes back once the first erase record is out.
  tap.onReceived = [&](std::vector<ReceivedByte>& bytes, std::size_t first) {
    if (!erasesWritten.empty()) bytes.resize(first);
  };
  d.device = &tap;
  const auto result = d.command("--erase-all com2 at 57600 baud for T89C51RD2 at 11.0592Mhz");
  EXPECT_EQ(result.exitStatus, exitFailure);
  // Sent again, the record would only start the erase over.
  ASSERT_EQ(erasesWritten.size(), 1u);
  EXPECT_GT(d.clock.now() - erasesWritten[0], std::chrono::milliseconds(29950));
  EXPECT_TRUE(result.transcript.ends_with(
      "Erasing whole chip...\n"
      "No answer to the full erase within 30 seconds: the chip may still be erasing.\n"))
      << result.transcript;
  EXPECT_FALSE(d.target.isOpen());
}

// --- the check of a file, with no port ---------------------------------------------

struct CheckCase {
  const char* name;
  std::string file;
  std::string words;
  int exitStatus;
  std::string transcript;
};

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, TheIntegrityPassAloneWithoutOpeningAPort) {
  const auto& c = GetParam();
  testing::TempDir dir;
  dir.write("CHECK.HEX", c.file);
  AbsentSerialDevice noPort;
  VirtualClock clock;
  const auto result = testing::runWith("--check CHECK.HEX" + c.words, dir.path(), noPort, clock);
  EXPECT_EQ(result.transcript, c.transcript);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(noPort.opens(), 0);
}

const std::string checkOpening =
    "\nRomsend CHECK.HEX check for P89C51RD+\nOpening file...Integrity checking .HEX file...\n";

INSTANTIATE_TEST_SUITE_P(
    Files, Check,
    ::testing::Values(
        CheckCase{"SmallFile", testing::smallHex, "", exitSuccess,
                  checkOpening + "Blocks a download erases: 0 (0000-1FFF)\n"
                                 "Data bytes: 36, lowest address 0000, highest address 0023\n"},
        // What a download would refuse, the check refuses.
        CheckCase{"EndRecordOnly", ":00000001FF\r\n", " for T89C51RD2", exitFailure,
                  "\nRomsend CHECK.HEX check for T89C51RD2\n"
                  "Opening file...Integrity checking .HEX file...\n"
                  "\n.HEX file contains no data to program\n"},
        CheckCase{"NoEndRecord", ":04002000deadbeefa4\n", "", exitSuccess,
                  checkOpening + "No end record: the file may be cut short\n"
                                 "Blocks a download erases: 0 (0000-1FFF)\n"
                                 "Data bytes: 4, lowest address 0020, highest address 0023\n"},
        CheckCase{
            "Overlap", ":04002000DEADBEEFA4\n:0100210000DE\n", "", exitFailure,
            checkOpening + "\n.HEX file gives address 0021 two different values on line  2 \n"},
        // Behind a segment base of 1000; two records that overlap by two
        // bytes; a start record that places nothing.
        CheckCase{"AddressRecordsAndOverlap",
                  ":020000020100FB\r\n:04000000DEADBEEFC4\r\n:04000200BEEF123407\r\n"
                  ":0400000500000006F1\r\n:00000001FF\r\n",
                  "", exitSuccess,
                  checkOpening + "Blocks a download erases: 0 (0000-1FFF)\n"
                                 "Data bytes: 6, lowest address 1000, highest address 1005\n"},
        CheckCase{
            "BeyondTheChipBehindALinearBase", ":020000040001F9\r\n:0110000001EE\r\n", "",
            exitFailure,
            checkOpening + "\n.HEX file contains data above chip memory capacity \non line  2 \n"},
        CheckCase{"BadChecksum", ":0100000012EE\r\n", "", exitFailure,
                  checkOpening + "\nBad .HEX file checksum on line  1 \n"},
        CheckCase{"NoColon", "0100000012ED\r\n", "", exitFailure,
                  checkOpening + "\nNot correct .HEX file - couldn't see ':'\n"},
        CheckCase{"BadLength", ":0200000012EC\r\n", "", exitFailure,
                  checkOpening + "\nBad .HEX file length on line  1 \n"},
        CheckCase{
            "AboveTheChip", ":10FFF100000102030405060708090A0B0C0D0E0F88\r\n", "", exitFailure,
            checkOpening + "\n.HEX file contains data above chip memory capacity \non line  1 \n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Check, NoFileIsTheDownloadsMessage) {
  testing::TempDir dir;
  AbsentSerialDevice noPort;
  VirtualClock clock;
  dir.write("blink.hex", ":0100000012ED\n:00000001FF\n");
  const auto result = testing::runWith("--check nosuch.hex", dir.path(), noPort, clock);
  EXPECT_EQ(result.transcript,
            "Can't find .HEX file\n"
            "No file matches nosuch.hex in the current folder.\n"
            "HEX files there: blink.hex\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
}

}  // namespace
}  // namespace romsend
