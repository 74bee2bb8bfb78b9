// The conversation under what a real line does to it: slow rates, answers
// that come late or after a refusal, a program that reads late, a device
// that floods, the chip's security refusal, and a break in every kind of
// wait. Whatever happens, success means the chip holds the file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "answer_mixes.h"
#include "download_fixture.h"
#include "hex_image.h"
#include "isp/commands.h"
#include "isp/exchange.h"
#include "run/run.h"
#include "scripted_run.h"
#include "scripted_serial_device.h"
#include "serial/replies.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::DeviceTap;
using testing::Download;
using testing::expectFlashHolds;

// Four data records of 16 bytes in page 0 and the end record.
const std::string fourLines = sim::filledHexImage(16, 64);

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string words(unsigned baud) {
  return "to com2 at " + std::to_string(baud) + " baud at 11.0592Mhz";
}

// The answer to record `record` (counted by the loader from the crystal on)
// comes `after` behind the moment the program's wait for it gives up.
Clock::Duration lateBy(unsigned baud, std::size_t recordChars, Clock::Duration after) {
  return testing::waitBound(baud, recordChars, responsePolls + 1) + after;
}

// --- late answers and refusals ----------------------------------------------------

struct LateCase {
  const char* name;
  unsigned baud;
  Clock::Duration after;  // behind the wait's bound
  bool refusedThen;       // the late answer is "R"
  bool refusedNext;       // the answer to the record sent again is "R"
};

class LateAnswer : public ::testing::TestWithParam<LateCase> {};

// Record 4 of the loader is the second HEX line (crystal, erase, line 1).
TEST_P(LateAnswer, NeverPassesForTheAnswerToAnotherRecord) {
  const auto& k = GetParam();
  auto config = Download::ready();
  if (k.refusedThen) config.faults.replyR.insert(4);
  if (k.refusedNext) config.faults.replyR.insert(5);
  Download d(config, fourLines);
  d.target.setLateAnswer(4, lateBy(k.baud, 43, k.after));
  const auto result = d.run(words(k.baud));
  // The budget holds every failure here, so the download must succeed, and
  // then the chip must hold the file.
  ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  expectFlashHolds(d.target, fourLines);
  // The wait for line 2 gave up before its answer came.
  EXPECT_NE(result.transcript.find("Programming....Bad response..\n"), std::string::npos)
      << result.transcript;
  EXPECT_TRUE(result.transcript.ends_with("Download successfully completed\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateAnswer,
    ::testing::Values(LateCase{"Dot500msLate", 9600, 500ms, false, false},
                      LateCase{"Dot1sLate", 9600, 1s, false, false},
                      LateCase{"Dot3sLate", 9600, 3s, false, false},
                      LateCase{"R500msLate", 9600, 500ms, true, false},
                      LateCase{"R1sLate", 9600, 1s, true, false},
                      LateCase{"R3sLate", 9600, 3s, true, false},
                      LateCase{"Dot1sLateThenR", 9600, 1s, false, true},
                      LateCase{"R3sLateThenR", 9600, 3s, true, true},
                      LateCase{"R500msLateAt150", 150, 500ms, true, false},
                      LateCase{"Dot3sLateThenRAt150", 150, 3s, false, true},
                      LateCase{"R1sLateAt115200", 115200, 1s, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlowLine, AtOneHundredAndFiftyBaudARefusedRecordIsSentAgainAndProgrammed) {
  // A 16-byte record and its echo take 5.8 s at 150 baud, more than the
  // three seconds the chip has: the wait makes room for them.
  auto config = Download::ready();
  config.faults.replyR = {4};
  Download d(config, fourLines);
  const auto result = d.run(words(150));
  ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_NE(result.transcript.find(
                "Programming....Byte would not program on .HEX file line  2 \n....\nReading Boot"),
            std::string::npos)
      << result.transcript;
  const std::string secondLine = fourLines.substr(44, 43);
  EXPECT_EQ(count(d.linesSent(), secondLine + "\r"), 2u);
  expectFlashHolds(d.target, fourLines);
}

// The wait after a record gives the chip its 54 ticks after everything the
// line carries: the record and its CR, the echo, the answer.
TEST(SlowLine, EveryWaitLastsTheLineTimeAndTheChipsThreeSeconds) {
  for (const unsigned baud : {75u, 110u, 300u, 1200u, 9600u, 115200u}) {
    for (const unsigned dataBytes : {1u, 16u, 128u}) {
      testing::ScriptedRun fresh(static_cast<float>(baud));
      VirtualClock& clock = fresh.clock;
      romsend::Run& run = fresh.run;
      const std::string record = ":" + std::string(2 * dataBytes + 10, '0');
      const IspExchange exchange{.record = record};
      run.port.writeLine(record, 599);
      waitResponse(run, answerWaitFor(exchange));
      const Clock::Duration c = run.port.characterTime();
      // The last character the chip's answer could need: the record and CR
      // on the wire, the echo one character behind, "." CR LF.
      const auto lastCharacter = static_cast<std::int64_t>(record.size() + 1 + 1 + 3) * c;
      EXPECT_GE(clock.now(), lastCharacter + tickStart(responsePolls - 1))
          << baud << " baud, " << dataBytes << " bytes";
      EXPECT_EQ(run.responseChar, "");
    }
  }
}

// A block erase slower than the usual wait: each sending would start it
// over, so it is waited for.
TEST(SlowErase, AnEraseOfThreeAndAHalfSecondsIsWaitedForAndSentOnce) {
  // A fresh chip: its boot vector and status byte are erased too, as slowly.
  Download d(sim::LoaderConfig{}, fourLines);
  d.target.setProgrammingTime({.perErasedBlock = 3500ms});
  const auto result = d.run(words(9600));
  ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_TRUE(result.transcript.ends_with(
      "Erasing Block 0...\n"
      "Programming........\n"
      "Reading Boot...Reading Status...\n"
      "Erasing Boot/Status...Program Boot...Program Status...\n"
      "Download successfully completed\n"))
      << result.transcript;
  EXPECT_EQ(count(d.linesSent(), ":020000030100FA\r"), 1u);
  EXPECT_EQ(count(d.linesSent(), ":020000030400F7\r"), 1u);
  expectFlashHolds(d.target, fourLines);
}

TEST(SlowErase, AnEraseThatNeverAnswersIsSentTwiceAndThenSaysSo) {
  auto config = Download::ready();
  config.faults.dropAnswer = {2, 3};  // the erase, and the erase again
  Download d(config, fourLines);
  const auto result = d.run(words(9600));
  EXPECT_EQ(result.exitStatus, exitChipSilent);
  EXPECT_TRUE(result.transcript.ends_with(
      "Erasing Block 0...\n"
      "Bad response..\n"
      "Erasing Block 0...\n"
      "Bad response..\n"
      "\n"
      "Coms retry limit exceeded, exiting\n"
      "The erase of block 0 never finished: no answer within 30 seconds, twice.\n"))
      << result.transcript;
  EXPECT_EQ(count(d.linesSent(), ":020000030100FA\r"), 2u);
  // Each sending had the full erase's time.
  EXPECT_GE(d.clock.now(), 2 * tickStart(command::fullEraseWaitTicks));
}

// --- a program that reads late, a loader that answers at once -----------------------

struct ReadLateCase {
  unsigned baud;
  unsigned dataBytes;
};

class ReadLate : public ::testing::TestWithParam<ReadLateCase> {};

TEST_P(ReadLate, EchoAndAnswerNeverOverflowTheBuffer) {
  const auto& k = GetParam();
  const std::string hex = sim::filledHexImage(k.dataBytes, 4 * k.dataBytes);
  for (const bool asleep : {false, true}) {
    Download d(Download::ready(), hex);
    // No time on the wire at all: a record's whole echo and its answer are
    // there the moment the record is.
    d.target.setInstant(true);
    DeviceTap tap(d.target);
    // The program is held up for 100 ms at every third look at the line,
    // as on a loaded machine.
    unsigned looks = 0;
    tap.beforeTake = [&] {
      if (asleep && ++looks % 3 == 0) d.clock.sleepUntil(d.clock.now() + 100ms);
    };
    d.device = &tap;
    const auto result = d.run(words(k.baud));
    ASSERT_EQ(result.exitStatus, exitSuccess)
        << k.baud << " baud, " << k.dataBytes << " bytes, asleep " << asleep << "\n"
        << result.transcript;
    EXPECT_EQ(result.transcript.find('_'), std::string::npos);
    EXPECT_EQ(result.transcript.find("Bad response"), std::string::npos);
    expectFlashHolds(d.target, hex);
  }
}

std::vector<ReadLateCase> readLateCases() {
  std::vector<ReadLateCase> cases;
  for (const unsigned baud : {1200u, 9600u, 57600u, 115200u}) {
    for (const unsigned bytes : {1u, 16u, 64u, 128u}) cases.push_back({baud, bytes});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, ReadLate, ::testing::ValuesIn(readLateCases()),
                         [](const auto& info) {
                           return std::to_string(info.param.baud) + "baud" +
                                  std::to_string(info.param.dataBytes) + "bytes";
                         });

TEST(Flood, ADeviceThatNeverStopsSendingEndsTheWaitWithAnOverflow) {
  Download d;
  // A chip running its own program, printing without end once the
  // crystal record has gone: a burst far beyond any buffer.
  d.target.addFlood(50ms, 100000, '#');
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_NE(result.transcript.find("_\nError 69 at pgm-ctr: 501\n"), std::string::npos)
      << result.transcript;
  EXPECT_LT(d.clock.now(), 4s);
  EXPECT_FALSE(d.target.isOpen());
}

// --- what the chip refuses, and what does not come ---------------------------------

TEST(Security, APOrAnLToTheFirstWriteEndsTheRunAtOnce) {
  // The chip answers "P"; on its way it may be made an "L", the other
  // letter of the refusal.
  for (const char letter : {'P', 'L'}) {
    auto config = Download::ready();
    config.chip = sim::ChipKind::t89c51rd2;
    config.securityBits = sim::kSecurityWriteInhibit;
    Download d(config);
    DeviceTap tap(d.target);
    tap.onReceived = [letter](std::vector<ReceivedByte>& bytes, std::size_t first) {
      for (std::size_t i = first; i < bytes.size(); ++i) {
        if (bytes[i].value == 'P') bytes[i].value = static_cast<std::uint8_t>(letter);
      }
    };
    d.device = &tap;
    const auto result = d.run("to com2 at 57600 baud for T89C51RD2 at 11.0592Mhz");
    EXPECT_EQ(result.exitStatus, exitFailure);
    EXPECT_TRUE(result.transcript.ends_with(
        "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
        "The chip answered \"" + std::string(1, letter) +
        "\": its security bits forbid this write.\n"
        "Only a full erase clears them: romsend --erase-all erases the whole chip.\n"))
        << result.transcript;
    EXPECT_EQ(count(d.linesSent(), ":020000030100FA\r"), 1u);  // never sent again
    EXPECT_LT(d.clock.now(), 1s);
    EXPECT_FALSE(d.target.isOpen());
  }
}

// A T89C51RD2 whose security bit 2 is set refuses the reads of the fix-up:
// the security bit and --erase-all are named, not a value that did not
// read back. The chip's refusals follow its bits as they are now, so one
// secured by a download refuses the next.
TEST(Security, AnLToTheFixUpsReadsNamesSecurityBitTwoAndEraseAll) {
  const std::string refused =
      "Reading Boot...\n"
      "The chip refused to read its boot vector: security bit 2 (inhibit verify) is\n"
      "set, so romsend cannot check that it will start the new program.\n"
      "Only romsend --erase-all clears it, and that erases the whole chip: erase it,\n"
      "then download again.\n";
  auto config = Download::ready();
  config.chip = sim::ChipKind::t89c51rd2;
  config.securityBits = 0x02;
  Download secured(config, fourLines);
  const auto result = secured.run(words(9600) + " T89C51RD2");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with(refused)) << result.transcript;

  auto fresh = Download::ready();
  fresh.chip = sim::ChipKind::t89c51rd2;
  Download d(fresh, fourLines);
  ASSERT_EQ(d.run(words(9600) + " T89C51RD2 secure").exitStatus, exitSuccess);
  const auto again = d.run(words(9600) + " T89C51RD2");
  EXPECT_EQ(again.exitStatus, exitFailure);
  EXPECT_TRUE(again.transcript.ends_with(refused)) << again.transcript;
  const auto compared = d.command("--compare MYFILE.HEX " + words(9600) + " T89C51RD2");
  EXPECT_EQ(compared.exitStatus, exitFailure);
  EXPECT_TRUE(compared.transcript.ends_with(
      "Reading the flash is forbidden: security bit 2 (inhibit verify) is set.\n"
      "Only romsend --erase-all clears it, and that erases the whole chip.\n"))
      << compared.transcript;
}

TEST(ShortAnswer, AReadThatComesShortSaysSoInsteadOfBlamingTheCable) {
  auto config = Download::ready();
  config.faults.shortReadLength = 17;
  Download d(config);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with(
      "Reading Boot...\n"
      "The chip's answer to the read came short: no line end after 17 characters.\n"))
      << result.transcript;
  EXPECT_EQ(result.transcript.find("timeout"), std::string::npos);
}

TEST(FixUp, AStatusByteThatDoesNotTakeZeroIsNoSuccess) {
  sim::LoaderConfig config;  // a fresh chip: status FF
  config.faults.statusStuck = true;
  Download d(config);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with(
      "Reading Boot...Reading Status...\n"
      "Erasing Boot/Status...Program Boot...Program Status...\n"
      "The boot vector and status byte did not read back FC and 00:\n"
      "after reset the chip may not start the new program.\n"))
      << result.transcript;
  EXPECT_EQ(d.target.loader().status(), 0xFF);
}

TEST(FixUp, ASecurityBitThatDoesNotTakeIsNoSuccess) {
  auto config = Download::ready();
  config.faults.securityStuck = true;
  Download d(config);
  const auto result = d.run("to com2 at 57600 baud at 11.0592Mhz secure");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with(
      "Reading Boot...Reading Status...Secure LockBit2...\n"
      "The security bits did not read back with bit 2 set:\n"
      "the chip's flash can still be read.\n"))
      << result.transcript;
  EXPECT_TRUE(d.linesSent().ends_with(":020000030501F5\r:020000050700F2\r"));
}

TEST(ChipInfo, StrayCharactersAfterEveryAnswerAreReadThrough) {
  auto config = Download::ready();
  config.faults.noiseAfterEveryReply = true;
  Download d(config);
  const auto result = d.command("--info com2 at 57600 baud");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_NE(result.transcript.find("Manufacturer id  15  Philips\n"
                                   "Device id        C2\n"
                                   "Boot vector      FC  boot loader at FC00, the factory value\n"
                                   "Status byte      00  the user program starts after reset\n"
                                   "Security bits    00  none set\n"),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(result.transcript.find("no answer"), std::string::npos);
}

// --- a break in every kind of wait -------------------------------------------------

struct BreakCase {
  const char* name;
  std::string command;
  sim::LoaderConfig chip;
  std::function<void(sim::SimulatedTarget&)> arrange;
  Clock::Duration breakAt;
};

sim::LoaderConfig silentChip() {
  sim::LoaderConfig config;
  config.faults.silent = true;
  return config;
}

sim::LoaderConfig shortReadingChip() {
  sim::LoaderConfig config;
  config.faults.shortReadLength = 17;
  return config;
}

class BreakDuring : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakDuring, EndsTheRunAtOnceWithTheSignalsStatus) {
  const auto& k = GetParam();
  Download d(k.chip);
  k.arrange(d.target);
  d.breakKey.requestAt(d.clock, k.breakAt, 15);  // SIGTERM
  const auto result = d.command(k.command);
  EXPECT_EQ(result.exitStatus, 128 + 15) << result.transcript;
  EXPECT_GE(d.clock.now(), k.breakAt);
  EXPECT_LE(d.clock.now(), k.breakAt + 200ms);
  EXPECT_FALSE(d.target.isOpen());
  EXPECT_TRUE(result.transcript.ends_with("\n")) << result.transcript;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWait, BreakDuring,
    ::testing::Values(
        BreakCase{"TheReplyOfASilentChip", "MYFILE.HEX com2 at 57600 baud", silentChip(),
                  [](sim::SimulatedTarget&) {}, 1500ms},
        BreakCase{"TheHandshakeAtTheOpen", "MYFILE.HEX com2 at 57600 baud", {},
                  [](sim::SimulatedTarget& t) { t.setModemStatus({false, true}); }, 500ms},
        BreakCase{"AReadAnswerThatComesShort", "--info com2 at 57600 baud", shortReadingChip(),
                  [](sim::SimulatedTarget&) {}, 2s},
        BreakCase{"TheFullErase", "--erase-all com2 at 57600 baud", {},
                  [](sim::SimulatedTarget& t) {
                    sim::ProgrammingTime slow;
                    slow.fullChipErase = 20s;
                    t.setProgrammingTime(slow);
                  },
                  10s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BreakDuring, APauseEndsAtOnce) {
  VirtualClock clock;
  testing::ScriptedSerialDevice device(clock);
  testing::ManualBreak breakKey;
  SerialPort port(device, clock, breakKey);
  port.openPort("com1: 9600,N,8,1", 599);
  breakKey.requestAt(clock, 700ms, 2);
  try {
    port.pause(30);
    ADD_FAILURE() << "the pause went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitStatus, 130);
  }
  EXPECT_GE(clock.now(), 700ms);
  EXPECT_LE(clock.now(), 800ms);
}

}  // namespace
}  // namespace romsend
