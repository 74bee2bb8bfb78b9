// Whole downloads against the simulated chip, each checked against the exact
// transcript and what the chip holds afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "download_fixture.h"
#include "hex_image.h"
#include "isp/phases.h"
#include "run/run_error.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using testing::DeviceTap;
using testing::Download;
using testing::expectFlashHolds;

const std::string& banner = testing::openingLines;

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void expectReadyToRun(const sim::SimulatedTarget& target) {
  EXPECT_EQ(target.loader().bootVector(), 0xFC);
  EXPECT_EQ(target.loader().status(), 0x00);
  EXPECT_FALSE(target.isOpen());
}

TEST(Download, TypicalRun) {
  Download d;
  const auto result = d.run();
  EXPECT_EQ(result.transcript,
            banner +
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Programming.......\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
  expectFlashHolds(d.target, testing::smallHex);
  expectReadyToRun(d.target);
  EXPECT_EQ(d.target.loader().blockErasures(), (std::array<unsigned, 5>{1, 0, 0, 0, 0}));
}

TEST(Download, LoaderThatFirstAnswersTheThirdPing) {
  auto config = Download::ready();
  config.faults.answerNthU = 3;
  Download d(config);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(result.transcript,
            banner +
                "Sending autobaud ping...Bad response..\n"
                "Sending autobaud ping...Bad response..\n"
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Programming.......\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(d.linesSent().substr(0, 4), "UUU:");
  expectFlashHolds(d.target, testing::smallHex);
}

TEST(Download, SilentLoaderGetsTenPingsAndNothingElse) {
  auto config = Download::ready();
  config.faults.silent = true;
  Download d(config);
  const auto result = d.run();
  std::string expected = banner;
  for (int i = 0; i < 10; ++i) expected += "Sending autobaud ping...Bad response..\n";
  expected += "\nComs retry limit exceeded, exiting\n" + testing::unansweredPingAdvice("com2");
  EXPECT_EQ(result.transcript, expected);
  EXPECT_EQ(result.exitStatus, exitChipSilent);
  EXPECT_EQ(d.linesSent(), "UUUUUUUUUU");
  EXPECT_FALSE(d.target.isOpen());
  // Each ping waits its full 54 ticks and the line time of the "U" and an
  // answer (six characters at 57600 baud), the next one going out as soon as
  // the line has been quiet: about half a minute, on virtual time.
  const Clock::Duration c{173'612};  // a character at 57600 baud, as the port counts it
  EXPECT_EQ(d.clock.now(), tickStart(10 * 54) + 6 * c);
}

TEST(Download, ARecordCostsItsWireTimeAndTheChipsTimeNotATick) {
  // Each HEX line goes out the moment the CR behind the previous reply has
  // come: its own characters and CR, the reply "." and its CR, and 30 us a
  // programmed byte. The LF behind is still on the wire as the line goes.
  Download d;
  ASSERT_EQ(d.run().exitStatus, exitSuccess);
  const Clock::Duration c = sim::characterTime(57600);
  const std::vector<std::string> lines = {":10000000020100E4F5A0F5B07590FF80FE0000004D",
                                          ":100010000102030405060708090A0B0C0D0E0F1058",
                                          ":04002000DEADBEEFA4", ":00000001FF"};
  const std::vector<int> dataBytes = {16, 16, 4, 0};
  const std::string sent = d.linesSent();
  std::vector<Clock::Duration> writtenAt;
  for (const auto& line : lines) {
    const auto at = sent.find(line + "\r");
    ASSERT_NE(at, std::string::npos) << line;
    writtenAt.push_back(d.target.written()[at].writtenAt);
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto characters = static_cast<std::int64_t>(lines[i].size()) + 1 + 2;
    EXPECT_EQ(writtenAt[i + 1] - writtenAt[i],
              characters * c + dataBytes[i] * std::chrono::microseconds(30))
        << lines[i];
  }
}

TEST(Download, APortThatGoesAwayMidDownloadIsErrorFiftySevenAtOnce) {
  Download d;
  // The cable is pulled once the crystal, the erase and two HEX lines are in.
  d.target.unplugAfterRecord(4);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitPortFault);
  EXPECT_NE(
      result.transcript.find("Erasing Block 0...\nProgramming....\nError 57 at pgm-ctr: 503\n"),
      std::string::npos)
      << result.transcript;
  EXPECT_FALSE(d.target.isOpen());
  EXPECT_LT(d.clock.now(), std::chrono::milliseconds(100));  // no reply wait, no retries
}

TEST(Download, ByteThatWouldNotProgramIsReportedAndSentAgain) {
  // Four data lines; the loader answers "R" once to the fourth.
  const std::string hex =
      ":0100000001FE\r\n:0100010002FC\r\n:0100020003FA\r\n:0100030004F8\r\n"
      ":0100040005F6\r\n:00000001FF\r\n";
  auto config = Download::ready();
  config.faults.replyR = {2 + 4};  // after the crystal and the erase records
  Download d(config, hex);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_NE(result.transcript.find(
                "Programming......Byte would not program on .HEX file line  4 \n...\nReading Boot"),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(count(d.linesSent(), ":0100030004F8\r"), 2u);
  expectFlashHolds(d.target, hex);
}

}  // namespace
}  // namespace romsend

namespace romsend {
namespace {

using testing::expectFlashHolds;

TEST(Download, ExampleImagesLandWholeAndEraseOnlyTheirBlocks) {
  struct Case {
    const char* file;
    std::array<unsigned, 5> erasures;
    const char* eraseLines;
  };
  const Case cases[] = {
      {"blink.hex", {1, 0, 0, 0, 0}, "Erasing Block 0...\n"},
      {"tables.hex",
       {1, 0, 0, 1, 1},
       "Erasing Block 0...\nErasing Block 3...\nErasing Block 4...\n"},
  };
  for (const auto& c : cases) {
    const std::string hex =
        testing::readFile(std::string(ROMSEND_SOURCE_DIR) + "/examples/" + c.file);
    ASSERT_FALSE(hex.empty()) << c.file;
    Download d(sim::LoaderConfig{}, hex);  // a fresh chip: status FF
    const auto result = d.run("to com2 at 57600 baud at 11.0592Mhz");
    EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
    EXPECT_NE(result.transcript.find(std::string("Sending Crystal freq...") + c.eraseLines +
                                     "Programming..."),
              std::string::npos)
        << result.transcript;
    expectFlashHolds(d.target, hex);
    expectReadyToRun(d.target);
    EXPECT_EQ(d.target.loader().blockErasures(), c.erasures) << c.file;
  }
}

// The whole flash in long records, at the fastest rate: the echo of a
// 128-byte record is longer than the receive buffer and must be taken as it
// comes, and every line, however long, must reach the chip.
TEST(Download, AFullImageInLongRecordsErasesAllFiveBlocksAndLandsWhole) {
  struct Case {
    unsigned perRecord;
    std::size_t dots;  // the HEX lines and the end record
  };
  for (const Case c : {Case{64, 1025}, Case{127, 518}, Case{128, 513}}) {
    const std::string hex = sim::filledHexImage(c.perRecord);
    Download d(Download::ready(), hex);
    const auto result = d.run("to com2 at 115200 baud at 11.0592Mhz");
    EXPECT_EQ(result.exitStatus, exitSuccess) << c.perRecord << "\n" << result.transcript;
    EXPECT_NE(result.transcript.find("Sending Crystal freq...Erasing Block 0...\n"
                                     "Erasing Block 1...\nErasing Block 2...\n"
                                     "Erasing Block 3...\nErasing Block 4...\nProgramming..."),
              std::string::npos)
        << c.perRecord;
    // The dots fill the line behind "Programming..." and then 80 a line.
    const auto start = result.transcript.find("Programming...");
    const auto end = result.transcript.find("\nReading Boot");
    ASSERT_NE(start, std::string::npos);
    const std::string dots = result.transcript.substr(start + 14, end - start - 14);
    EXPECT_EQ(count(dots, "."), c.dots) << c.perRecord;
    EXPECT_EQ(dots.substr(0, 67), std::string(66, '.') + "\n") << c.perRecord;
    expectFlashHolds(d.target, hex);
    EXPECT_EQ(d.target.loader().blockErasures(), (std::array<unsigned, 5>{1, 1, 1, 1, 1}));
  }
}

}  // namespace
}  // namespace romsend
