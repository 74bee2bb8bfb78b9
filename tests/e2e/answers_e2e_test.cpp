// What a line does to the loader's answers, through the real binaries over
// a pseudo-terminal in real time: late answers, a slow erase, a file name
// with a blank, and a break during a long leave sequence.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "answer_mixes.h"
#include "child_process.h"
#include "end_to_end.h"
#include "isp_loader.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::AnswerMix;
using testing::binaries;
using testing::ChildProcess;
using testing::examples;
using testing::simCommand;
using testing::TempDir;

// flashHoldsFile stays false where the simulator left no image file; romsend's output travels
// along so that a failed check can print it.
struct MixRun {
  testing::Finished romsend;
  bool flashHoldsFile = false;
};

// The simulator starts first because romsend's command line needs the device it serves. romsend is
// waited for before the simulator, and the image is read only once both have ended.
MixRun runThroughSim(const AnswerMix& mix) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  const auto file = dir.write("mix.hex", mix.hex());
  ChildProcess sim(simCommand(image, mix.simOptions()));
  const std::string device = testing::simulatedDevice(sim);
  ChildProcess romsend({binaries + "/romsend", file.string(), device, "at",
                        std::to_string(mix.baud), "baud", "at", "11.0592Mhz"});
  MixRun run;
  run.romsend = romsend.wait(180s);
  sim.wait(10s);
  // Compared as flash contents, not as text, so the same bytes cut into other records still match.
  // The exists check comes first: a missing image gives false and is never opened.
  run.flashHoldsFile = std::filesystem::exists(image) &&
                       sim::flashFromHex(testing::readFile(image)) == sim::flashFromHex(mix.hex());
  return run;
}

// Line 1's answer comes 3.3 s late and line 2's first answer, an "R", too:
// the late "." of line 1 arrives behind line 2's echo. That once ended in
// success with line 2 never programmed.
class LateAnswers : public ::testing::TestWithParam<unsigned> {};

TEST_P(LateAnswers, ALateDotNeverStandsForARefusal) {
  AnswerMix mix;
  mix.baud = GetParam();
  mix.late[3] = {3300ms, true};
  mix.late[5] = {3300ms, true};
  mix.replyR = {5};
  const MixRun run = runThroughSim(mix);
  EXPECT_EQ(run.romsend.exitStatus, 0) << run.romsend.output;
  EXPECT_TRUE(run.flashHoldsFile) << run.romsend.output;
  // A good exit status and a good flash would not show how romsend got there; this message proves
  // that it read the doubtful records back.
  EXPECT_NE(run.romsend.output.find("Reading back 4 records whose answers were in doubt"),
            std::string::npos)
      << run.romsend.output;
}

INSTANTIATE_TEST_SUITE_P(Rates, LateAnswers, ::testing::Values(9600u, 57600u, 115200u));

// Random mixes of up to three faults, no command losing its answer twice:
// each run recovers, and the chip holds the file.
class RandomMix : public ::testing::TestWithParam<int> {};

// The seed is 1000 plus the parameter, so case 3 draws from seed 1003 on every run. The failure
// messages carry mix.describe(), which tells what was drawn.
TEST_P(RandomMix, EndsWithTheFileInTheChip) {
  std::mt19937 random(static_cast<unsigned>(1000 + GetParam()));
  const AnswerMix mix = testing::randomMix(random, {.bauds = {9600, 115200},
                                                    .mostFaults = 3,
                                                    .mostLateness = 2.0,
                                                    .oneKindOfLateness = true,
                                                    .eraseAnswersLost = false});
  const MixRun run = runThroughSim(mix);
  EXPECT_EQ(run.romsend.exitStatus, 0) << mix.describe() << "\n" << run.romsend.output;
  EXPECT_TRUE(run.flashHoldsFile) << mix.describe() << "\n" << run.romsend.output;
}

// Range leaves out its end: parameters 0 to 9, seeds 1000 to 1009.
INSTANTIATE_TEST_SUITE_P(Ten, RandomMix, ::testing::Range(0, 10));

TEST(EndToEndSlowErase, AnEraseOfThreeAndAHalfSecondsIsWaitedFor) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim(simCommand(image, {"--erase-time", "3500"}));
  const std::string device = testing::simulatedDevice(sim);
  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", device, "at", "57600",
                        "baud", "at", "11.0592Mhz"});
  const auto run = romsend.wait(60s);
  const std::string hex = testing::readFile(examples + "blink.hex");
  // The same text as for a download with the simulator's usual erase time: a retry or an extra
  // message during the 3.5 s would fail here.
  EXPECT_EQ(run.output, testing::opening(device) + testing::freshChipDownload(hex));
  EXPECT_EQ(run.exitStatus, 0);
  const auto served = sim.wait(10s);
  testing::expectChipHolds(served, image, hex);
  // The line end belongs to the searched text, so anything listed after the 0 fails the check.
  EXPECT_NE(served.output.find("blocks erased: 0\n"), std::string::npos) << served.output;
}

TEST(EndToEndFileNames, ReadWritesTheFileUnderItsWholeName) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim(simCommand(image, {"--flash", examples + "blink.hex"}));
  const std::string device = testing::simulatedDevice(sim);
  const auto out = dir.path() / "my out.hex";
  ChildProcess romsend({binaries + "/romsend", "--read", out.string(), device, "--range=0000-00FF",
                        "at", "57600", "baud"});
  const auto run = romsend.wait(60s);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with("written to " + out.string() + "\n")) << run.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(out));
  // "my" is the file that a name cut at its blank would have left.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "my"));
  sim.wait(10s);
}

// A break during a 5 s leave sequence, once the job's result is out: the
// sequence ends at once, the result stands, and the break's status comes.
struct LeaveCase {
  // Becomes the end of the test's name, so it must be unique and free of blanks.
  const char* name;
  // True reads the chip into a file, false downloads one; the rest of the test's command line is
  // the same.
  bool read;
};

class BreakDuringLeave : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(BreakDuringLeave, KeepsWhatTheJobFinished) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim(simCommand(image, {"--flash", examples + "blink.hex"}));
  const std::string device = testing::simulatedDevice(sim);
  const auto out = dir.path() / "backup.hex";
  std::vector<std::string> argv{binaries + "/romsend"};
  if (GetParam().read) {
    argv.insert(argv.end(), {"--read", out.string(), "--range=0000-03FF"});
  } else {
    argv.push_back(examples + "blink.hex");
  }
  // The leave sequence is given 5000 ms, long enough for the break to fall inside it.
  argv.insert(argv.end(), {device, "at", "57600", "baud", "at", "11.0592Mhz", "--leave=dtr,5000"});
  ChildProcess romsend(argv);
  const std::string result =
      GetParam().read ? "written to " + out.string() : "Download successfully completed";
  // Lines taken here are gone from the child's buffer, so run.output below holds only what follows
  // the result. That is what allows the exact comparison with the break's message.
  const std::string seen = testing::linesUntil(romsend, result, 60s);
  // An assertion that stops the test: without the result on screen, the break would hit the job
  // itself and the checks below would judge another case.
  ASSERT_NE(seen.find(result), std::string::npos) << seen;
  const auto signalled = std::chrono::steady_clock::now();
  romsend.signal(SIGINT);
  const auto run = romsend.wait(10s);
  // Sitting out the 5 s sequence would take longer than these 2 s, so passing means that the
  // sequence was cut.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
  // 130 is 128 + 2, SIGINT's number. ChildProcess reports the same status for a child killed by
  // SIGINT; the message checked next shows that romsend handled the break itself.
  EXPECT_EQ(run.exitStatus, 130) << seen << run.output;
  EXPECT_EQ(run.output,
            "The break cut the leave sequence short: the port closes, DTR and RTS drop.\n"
            "On a board that inverts them, that holds the chip in reset.\n");
  const auto served = sim.wait(10s);
  if (GetParam().read) {
    ASSERT_TRUE(std::filesystem::is_regular_file(out));
    const auto chip = sim::flashFromHex(testing::readFile(examples + "blink.hex"));
    const auto read = sim::flashFromHex(testing::readFile(out));
    // The read asked for 0000-03FF, which is 0x400 bytes; the chip's contents beyond them are not
    // in the backup and are not compared.
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 0x400, chip.begin()));
  } else {
    testing::expectChipHolds(served, image, testing::readFile(examples + "blink.hex"));
  }
}

// The last argument names the cases, giving
// Jobs/BreakDuringLeave.KeepsWhatTheJobFinished/AfterARead rather than a number at the end.
INSTANTIATE_TEST_SUITE_P(Jobs, BreakDuringLeave,
                         ::testing::Values(LeaveCase{"AfterARead", true},
                                           LeaveCase{"AfterADownload", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace romsend
