// Answers that cannot be paired with their commands: late ones, lost ones,
// doubled ones, refusals beside them. The loader's answers carry no record
// number, so once a wait has given up, a "." can stand for a record the chip
// refused. Whatever the mix, a run that reports success leaves the chip
// holding the file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "answer_mixes.h"
#include "download_fixture.h"
#include "hex_image.h"
#include "run/run_error.h"
#include "serial/replies.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::Download;

std::string words(unsigned baud) {
  return "to com2 at " + std::to_string(baud) + " baud at 11.0592Mhz";
}

using testing::AnswerMix;
using testing::waitBound;

struct Outcome {
  testing::RunResult result;
  bool flashHoldsFile = false;
  std::string linesSent;
};

Outcome runMix(const AnswerMix& mix) {
  auto config = Download::ready();
  config.faults.replyR = mix.replyR;
  config.faults.replyX = mix.replyX;
  config.faults.dropAnswer = mix.dropped;
  config.faults.duplicateAnswer = mix.doubled;
  const std::string hex = mix.hex();
  Download d(config, hex);
  for (const auto& [record, l] : mix.late) d.target.setLateAnswer(record, l.delay, l.overtaken);
  Outcome outcome;
  outcome.result = d.run(words(mix.baud));
  outcome.flashHoldsFile = d.target.loader().flash() == sim::flashFromHex(hex);
  outcome.linesSent = d.linesSent();
  return outcome;
}

// The late answers that once let a run end in success with bytes missing:
// line 1's answer comes 3.3 s late, so it goes out again; line 2's first
// answer, an "R", is late too. The "." of line 1's first sending then
// arrives behind line 2's echo.
AnswerMix lateDotThenLateRefusal(unsigned baud) {
  AnswerMix mix;
  mix.baud = baud;
  mix.records = 4;
  mix.late[3] = {3300ms, true};
  mix.late[5] = {3300ms, true};
  mix.replyR = {5};
  return mix;
}

TEST(AnswersInDoubt, ALateDotNeverStandsForTheRefusalOfAnotherRecord) {
  for (const unsigned baud : {9600u, 57600u, 115200u}) {
    const AnswerMix mix = lateDotThenLateRefusal(baud);
    const Outcome outcome = runMix(mix);
    ASSERT_EQ(outcome.result.exitStatus, exitSuccess) << mix.describe() << "\n"
                                                      << outcome.result.transcript;
    EXPECT_TRUE(outcome.flashHoldsFile) << mix.describe() << "\n" << outcome.result.transcript;
    // Everything from the wait that gave up on is read back; line 2, which
    // the chip refused, reads FF and goes again.
    const std::string rates = std::to_string(baud) + " baud";
    EXPECT_EQ(outcome.result.transcript,
              "\nRomsend MYFILE.HEX to com2 at " + rates +
                  " for P89C51RD+ at 11.0592 Mhz\n"
                  "Opening file...Opening com2: " + std::to_string(baud) +
                  ",N,8,1...Integrity checking .HEX file...\n"
                  "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                  "Programming...Bad response..\n"
                  ".....\n"
                  "Reading back 4 records whose answers were in doubt....\n"
                  "Programming again....\n"
                  "Reading back 1 record whose answer was in doubt....\n"
                  "Reading Boot...Reading Status...Download successfully completed\n");
    const std::string line2 = mix.hex().substr(44, 43);
    EXPECT_NE(outcome.linesSent.find(line2 + "\r:05000004"), std::string::npos)
        << "line 2 sent again after the read-back";
  }
}

TEST(AnswersInDoubt, WithoutAWaitThatGaveUpNothingIsReadBack) {
  AnswerMix mix;
  mix.late[4] = {Clock::Duration(waitBound(9600, 43) / 2), true};
  mix.replyR = {5};
  mix.doubled = {6};
  const Outcome outcome = runMix(mix);
  ASSERT_EQ(outcome.result.exitStatus, exitSuccess) << outcome.result.transcript;
  EXPECT_TRUE(outcome.flashHoldsFile);
  EXPECT_EQ(outcome.result.transcript.find("Reading back"), std::string::npos)
      << outcome.result.transcript;
  EXPECT_EQ(outcome.linesSent.find(":05000004"), std::string::npos);
}

TEST(AnswersInDoubt, SuccessAlwaysMeansTheChipHoldsTheFile) {
  std::mt19937 random(20261224);
  int successes = 0;
  for (int i = 0; i < 500; ++i) {
    const AnswerMix mix = testing::randomMix(random, {.mostFaults = 6});
    const Outcome outcome = runMix(mix);
    if (outcome.result.exitStatus != exitSuccess) continue;
    ++successes;
    ASSERT_TRUE(outcome.flashHoldsFile) << "mix " << i << ": " << mix.describe() << "\n"
                                        << outcome.result.transcript;
    ASSERT_TRUE(outcome.result.transcript.ends_with("Download successfully completed\n"));
  }
  // Most mixes stay within the retry budget.
  EXPECT_GT(successes, 250);
}

TEST(AnswersInDoubt, AFewFaultsAnsweredOnceEachAreRecoveredFrom) {
  std::mt19937 random(7);
  for (int i = 0; i < 150; ++i) {
    const AnswerMix mix =
        testing::randomMix(random, {.mostFaults = 3, .eraseAnswersLost = false});
    const Outcome outcome = runMix(mix);
    ASSERT_EQ(outcome.result.exitStatus, exitSuccess) << "mix " << i << ": " << mix.describe()
                                                      << "\n"
                                                      << outcome.result.transcript;
    ASSERT_TRUE(outcome.flashHoldsFile) << "mix " << i << ": " << mix.describe();
  }
}

}  // namespace
}  // namespace romsend

namespace romsend {
namespace {

// Changes one text into another on its way to the chip.
class Rewriter final : public testing::PassThroughDevice {
 public:
  Rewriter(SerialDevice& inner, std::string from, std::string to)
      : PassThroughDevice(inner), from_(std::move(from)), to_(std::move(to)) {}
  bool write(std::string_view bytes) override {
    std::string text(bytes);
    if (const auto at = text.find(from_); at != std::string::npos) {
      text.replace(at, from_.size(), to_);
    }
    return PassThroughDevice::write(text);
  }

 private:
  std::string from_, to_;
};

// A record that reads back neither as the file gives it nor erased: the run
// ends there, naming the line and the bytes, and leaves the boot vector and
// status byte alone.
TEST(AnswersInDoubt, ARecordThatHoldsOtherBytesEndsTheRun) {
  const std::string hex = sim::filledHexImage(16, 64);
  Download d(Download::ready(), hex);
  d.target.setLateAnswer(3, 3300ms);  // line 1: the wait gives up
  // Line 3 (16 bytes at 0020) reaches the chip with its first byte 00, under
  // a checksum that fits: the chip programs it and answers ".".
  const std::string line3 = hex.substr(88, 43);
  const int first = std::stoi(line3.substr(9, 2), nullptr, 16);
  const int sum = std::stoi(line3.substr(41, 2), nullptr, 16);
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (sum + first) % 256);
  const std::string changed = line3.substr(0, 9) + "00" + line3.substr(11, 30) + checksum;
  Rewriter rewriter(d.target, line3, changed);
  d.device = &rewriter;
  const auto result = d.run(words(9600));
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with(
      "Reading back 4 records whose answers were in doubt....\n"
      "The record of .HEX file line 3 reads back other bytes than the file gives:\n"
      "0020: chip 00, file " + line3.substr(9, 2) + "\n"
      "Boot vector, status byte and security bits were left as they were.\n"))
      << result.transcript;
  EXPECT_EQ(d.linesSent().find(":020000050702F0"), std::string::npos);
}

// A chip whose security bit 2 forbids reading cannot be checked: a download
// with records in doubt never ends in success there.
TEST(AnswersInDoubt, AChipThatCannotBeReadEndsWithWhatToDo) {
  for (const auto chip : {sim::ChipKind::t89c51rd2, sim::ChipKind::p89c51rdPlus}) {
    auto config = Download::ready();
    config.chip = chip;
    config.securityBits = 0x02;
    Download d(config, sim::filledHexImage(16, 64));
    d.target.setLateAnswer(4, 3300ms);
    const auto result = d.run(words(9600));
    EXPECT_EQ(result.exitStatus, exitFailure);
    EXPECT_TRUE(result.transcript.ends_with(
        "Reading back 3 records whose answers were in doubt...\n"
        "The answers to 3 records were in doubt, and the chip cannot be read back to\n"
        "check them: security bit 2 (inhibit verify) is set.\n"
        "Erase the whole chip with romsend --erase-all, then download again.\n"))
        << result.transcript;
  }
}

}  // namespace
}  // namespace romsend
