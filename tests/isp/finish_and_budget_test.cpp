// The retry budget across phases, the last phase's three forms, and the
// crystal record.

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "isp/phases.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using testing::DeviceTap;
using testing::Download;

const std::string& opening = testing::openingLines;

std::string tail(const std::string& transcript, std::string_view from) {
  const auto at = transcript.find(from);
  return at == std::string::npos ? "<" + std::string(from) + " missing>\n" + transcript
                                 : transcript.substr(at);
}

TEST(RetryBudget, NineFailuresAreSurvivedAndTheTenthEndsTheRunWhereverItFalls) {
  // Four failed pings, then "X" to chosen records. The loader numbers
  // every record it receives: 1-5 the crystal record refused five times,
  // 6 accepted, 7 the erase, 8-11 the HEX lines, 12-13 the reads, 14 the
  // boot/status erase, 15 the boot vector, 16 the status byte.
  struct Case {
    std::set<unsigned> refused;
    int exitStatus;
    const char* lastLines;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, exitSuccess, "Program Status...\nDownload successfully completed\n"},
      {{1, 2, 3, 4, 5, 16},
       exitFailure,
       "Program Status...\nBad response..\n\nComs retry limit exceeded, exiting\n"},
      {{1, 2, 3, 4, 5, 9},
       exitFailure,
       "Programming....Bad response..\n\nComs retry limit exceeded, exiting\n"},
      {{1, 2, 3, 4, 5, 7},
       exitFailure,
       "Erasing Block 0...\nBad response..\n\nComs retry limit exceeded, exiting\n"},
  };
  for (const auto& c : cases) {
    auto config = Download::ready();
    config.status = 0xFF;  // so that boot vector and status are rewritten
    config.faults.answerNthU = 5;
    config.faults.replyX = c.refused;
    Download d(config);
    const auto result = d.run();
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.transcript;
    const std::string last = c.lastLines;
    ASSERT_GE(result.transcript.size(), last.size());
    EXPECT_EQ(result.transcript.substr(result.transcript.size() - last.size()), last)
        << result.transcript;
    EXPECT_FALSE(d.target.isOpen());
  }
}

TEST(RetryBudget, AFailureReportContinuesAStayingMessageAndFollowsALineEndingOne) {
  auto config = Download::ready();
  config.faults.replyX = {1, 3};  // the crystal record, then the erase
  Download d(config);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(result.transcript,
            opening +
                "Sending autobaud ping...Sending Crystal freq...Bad response..\n"
                "Sending Crystal freq...Erasing Block 0...\n"
                "Bad response..\n"
                "Erasing Block 0...\n"
                "Programming.......\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  // The refused records went out again character for character.
  EXPECT_EQ(d.linesSent().substr(0, 61),
            "U:010000020BF2\r:010000020BF2\r:020000030100FA\r:020000030100FA\r");
}

struct FinishCase {
  const char* name;
  std::uint8_t bootVector;
  std::uint8_t status;
  bool secure;
  const char* transcript;  // from "Reading Boot..."
  const char* sent;        // records after the end record; the security bits read back last
};

class Finish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(Finish, TranscriptRecordsAndChip) {
  const auto& c = GetParam();
  auto config = Download::ready();
  config.bootVector = c.bootVector;
  config.status = c.status;
  Download d(config);
  const auto result =
      d.run(std::string("to com2 at 57600 baud at 11.0592Mhz") + (c.secure ? " secure" : ""));
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(tail(result.transcript, "Reading Boot..."), c.transcript);
  EXPECT_EQ(tail(d.linesSent(), ":00000001FF\r").substr(12), c.sent);
  EXPECT_EQ(d.target.loader().bootVector(), 0xFC);
  EXPECT_EQ(d.target.loader().status(), 0x00);
  EXPECT_EQ(d.target.loader().securityBits(), c.secure ? 0x02 : 0x00);
  EXPECT_FALSE(d.target.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    ThreeForms, Finish,
    ::testing::Values(
        FinishCase{"BothRight", 0xFC, 0x00, false,
                   "Reading Boot...Reading Status...Download successfully completed\n",
                   ":020000050702F0\r:020000050701F1\r"},
        FinishCase{"BothRightSecure", 0xFC, 0x00, true,
                   "Reading Boot...Reading Status...Secure LockBit2...\n"
                   "Download successfully completed\n",
                   ":020000050702F0\r:020000050701F1\r:020000030501F5\r:020000050700F2\r"},
        FinishCase{"StatusWrong", 0xFC, 0xFF, false,
                   "Reading Boot...Reading Status...\n"
                   "Erasing Boot/Status...Program Boot...Program Status...\n"
                   "Download successfully completed\n",
                   ":020000050702F0\r:020000050701F1\r:020000030400F7\r:030000030601FCF7\r"
                   ":03000003060000F4\r:020000050702F0\r:020000050701F1\r"},
        FinishCase{"StatusWrongSecure", 0xFC, 0x01, true,
                   "Reading Boot...Reading Status...\n"
                   "Erasing Boot/Status...Program Boot...Program Status...\n"
                   "Secure LockBit2...\n"
                   "Download successfully completed\n",
                   ":020000050702F0\r:020000050701F1\r:020000030400F7\r:030000030601FCF7\r"
                   ":03000003060000F4\r:020000050702F0\r:020000050701F1\r:020000030501F5\r:020000050700F2\r"},
        FinishCase{"BootVectorWrong", 0xFF, 0x00, false,
                   "Reading Boot...\n"
                   "Erasing Boot/Status...Program Boot...Program Status...\n"
                   "Download successfully completed\n",
                   ":020000050702F0\r:020000030400F7\r:030000030601FCF7\r:03000003060000F4\r"
                   ":020000050702F0\r:020000050701F1\r"},
        FinishCase{"BootVectorWrongSecure", 0x00, 0x00, true,
                   "Reading Boot...\n"
                   "Erasing Boot/Status...Program Boot...Program Status...\n"
                   "Secure LockBit2...\n"
                   "Download successfully completed\n",
                   ":020000050702F0\r:020000030400F7\r:030000030601FCF7\r:03000003060000F4\r"
                   ":020000050702F0\r:020000050701F1\r:020000030501F5\r:020000050700F2\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Finish, ABootVectorAnswerWithoutItsExactTextCountsAsWrong) {
  // The three characters after the echo of the first boot-vector read
  // ("FC.") are rewritten on their way to the program; the read that checks
  // the rewrite gets the chip's own answer.
  for (const std::string to : {"fc.", "FC#"}) {
    Download d;
    DeviceTap tap(d.target);
    std::string seen;
    std::size_t replaceLeft = 0;
    bool replaced = false;
    tap.onReceived = [&](std::vector<ReceivedByte>& bytes, std::size_t first) {
      for (std::size_t i = first; i < bytes.size(); ++i) {
        seen.push_back(static_cast<char>(bytes[i].value));
        if (replaceLeft > 0) {
          bytes[i].value = static_cast<std::uint8_t>(to[to.size() - replaceLeft--]);
        } else if (!replaced && seen.ends_with(":020000050702F0")) {
          replaceLeft = to.size();
          replaced = true;
        }
      }
    };
    d.device = &tap;
    const auto result = d.run();
    EXPECT_EQ(result.exitStatus, exitSuccess);
    EXPECT_EQ(tail(result.transcript, "Reading Boot..."),
              "Reading Boot...\nErasing Boot/Status...Program Boot...Program Status...\n"
              "Download successfully completed\n")
        << to;
    EXPECT_EQ(d.target.loader().bootVector(), 0xFC);
    EXPECT_EQ(d.target.loader().status(), 0x00);
  }
}

TEST(CrystalRecord, RoundsHalfToEvenAndKeepsTheLowByte) {
  const std::pair<float, const char*> cases[] = {
      {22, ":0100000216E7"},       {11.0592f, ":010000020BF2"}, {33, ":0100000221DC"},
      {1.2f, ":0100000201FC"},     {1.5f, ":0100000202FB"},     {22.5f, ":0100000216E7"},
      {23.5f, ":0100000218E5"},    {14.7456f, ":010000020FEE"}, {254, ":01000002FEFF"},
      {256, ":0100000200FD"},      {300, ":010000022CD1"},      {65535, ":01000002FFFE"},
      {65535.4f, ":01000002FFFE"},
  };
  for (const auto& [mhz, record] : cases) EXPECT_EQ(buildCrystalRecord(mhz), record) << mhz;
  try {
    buildCrystalRecord(65535.5f);
    FAIL() << "65535.5 MHz gave a record";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::overflow);
  }
}

// The record carries whole megahertz in one byte: 300 would reach the chip
// as 44 under a banner that says 300.
TEST(CrystalRecord, AFrequencyTheRecordCannotCarryEndsTheRunBeforeThePortOpens) {
  for (const char* mhz : {"255.1", "256", "300", "65535.5"}) {
    SCOPED_TRACE(mhz);
    Download d;
    const auto result = d.run(std::string("to com2 at 57600 baud at ") + mhz + " mhz");
    EXPECT_EQ(result.exitStatus, exitFailure);
    EXPECT_EQ(result.transcript, "\nError 6 at pgm-ctr: 204\n"
                                 "A number on the command line is too large for its setting:\nthe crystal goes in one byte, 1 to 255 MHz; romsend --help lists the rates.\n");
    EXPECT_EQ(d.linesSent(), "");
    EXPECT_EQ(d.target.portName(), "") << "the port was opened";
  }
  Download d;
  EXPECT_EQ(d.run("to com2 at 57600 baud at 255 mhz").exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent().substr(0, 14), "U:01000002FFFE");
}

TEST(StartConnection, WhatWaitsBeforeTheFirstPingIsNeverTakenForItsReply) {
  // A "U" from the line is waiting when the conversation starts; the loader
  // itself ignores the first ping. Were the "U" taken for the answer, the
  // first ping would pass.
  auto config = Download::ready();
  config.faults.answerNthU = 2;
  Download d(config);
  d.target.addFlood(Clock::Duration::zero(), 3, 'U');
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(tail(result.transcript, "Sending"),
            "Sending autobaud ping...Bad response..\n"
            "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
            "Programming.......\n"
            "Reading Boot...Reading Status...Download successfully completed\n");
}

TEST(Break, DuringTheProgrammingPassClosesEverythingAndLeavesTheChipPartlyProgrammed) {
  Download d;
  DeviceTap tap(d.target);
  int lines = 0;
  tap.onWrite = [&](std::string_view bytes) {
    if (bytes.find('\r') != std::string_view::npos && ++lines == 4) d.breakKey.request(2);
  };
  d.device = &tap;
  const auto result = d.run();
  // Lines 1 to 4 sent: the crystal, the erase, two HEX lines. The break ends
  // the wait for the second one's answer at once: its dot never comes, and
  // the port closes while the line is still on its way to the chip.
  EXPECT_EQ(result.exitStatus, 130);
  // Then what that means for the chip, and what to do.
  EXPECT_EQ(tail(result.transcript, "Programming"),
            "Programming....\n"
            "Stopped while programming record 2 of 4: record 1 of 4 is programmed, and the\n"
            "boot vector and status byte are not yet set.\n"
            "Download again: until a download completes, the chip may not run the program.\n");
  EXPECT_FALSE(d.target.isOpen());
  const auto& flash = d.target.loader().flash();
  EXPECT_EQ(flash[0x00], 0x02);
  EXPECT_EQ(flash[0x10], 0xFF);
  EXPECT_EQ(flash[0x20], 0xFF);  // the third line was never sent
  EXPECT_EQ(d.target.writtenText().find(":04002000"), std::string::npos);
}

TEST(SerialFaults, AFramingErrorInAnAnswerIsMarkedAndTheExchangeGoesOn) {
  Download d;
  // The target sends "U", then the echo of the crystal record: its third
  // character ("1") arrives damaged.
  d.target.setReceiveError(3, ReceiveFlag::framing);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(tail(result.transcript, "Sending"),
            "Sending autobaud ping...Sending Crystal freq..._Erasing Block 0...\n"
            "Programming.......\n"
            "Reading Boot...Reading Status...Download successfully completed\n");
}

TEST(SerialFaults, HandshakeLinesDroppingWhileProgrammingEndInTheFatalReport) {
  Download d;
  // After the crystal, the erase and two HEX lines, CTS goes off.
  d.target.setModemStatusAfterRecord(4, {false, true});
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(tail(result.transcript, "Programming"), "Programming.....\nError 24 at pgm-ctr: 406\n"
            "CTS or DSR of com2 went off while a record was being sent.\n"
            "Check the cable; one with only TX, RX and ground needs --no-handshake.\n");
  EXPECT_FALSE(d.target.isOpen());
}

}  // namespace
}  // namespace romsend
