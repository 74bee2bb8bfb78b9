// A production line with the real binaries: several romsend-sim
// pseudo-terminals at once, serial numbers, the loop over boards the
// simulator swaps, the JSON lines as another program reads them, and a run
// killed at any moment.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "end_to_end.h"
#include "isp_loader.h"
#include "json_reader.h"
#include "production_support.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::binaries;
using testing::ChildProcess;
using testing::examples;
using testing::readFile;
using testing::TempDir;

// A romsend-sim on a pseudo-terminal of its own, its image in `dir`.
struct Sim {
  Sim(const TempDir& dir, const std::string& name, std::vector<std::string> options = {})
      : image(dir.path() / (name + ".hex")) {
    process = std::make_unique<ChildProcess>(testing::simCommand(image, std::move(options)));
    device = testing::simulatedDevice(*process);
  }
  // The chip's flash once the session is over.
  sim::Flash flash() const { return sim::flashFromHex(readFile(image)); }

  std::filesystem::path image;
  std::unique_ptr<ChildProcess> process;
  std::string device;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The table's row of a port.
std::string rowOf(const std::string& out, const std::string& port) {
  const auto table = out.find("\nPort ");
  const auto at = out.find("\n" + port + " ", table);
  if (table == std::string::npos || at == std::string::npos) return {};
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

std::string portList(const std::vector<Sim>& sims) {
  std::string list;
  for (const Sim& sim : sims) list += (list.empty() ? "" : ",") + sim.device;
  return list;
}

TEST(ProductionEndToEnd, EightBoardsAtOnceTheGoodOnesHoldTheFileAndEachFailureIsTabled) {
  TempDir dir;
  std::vector<Sim> sims;
  for (int i = 0; i < 5; ++i) sims.emplace_back(dir, "good" + std::to_string(i));
  sims.emplace_back(dir, "silent", std::vector<std::string>{"--silent"});
  // The ids' reads, the crystal and the erase come first: from the fifth
  // record on, every one is refused.
  sims.emplace_back(dir, "refusing", std::vector<std::string>{"--reply-r", "5-999"});
  sims.emplace_back(dir, "unplugged", std::vector<std::string>{"--hang-up", "8"});
  for (const Sim& sim : sims) ASSERT_EQ(sim.device.rfind("/dev/", 0), 0u) << sim.device;

  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", "at", "57600", "baud", "at",
                        "11.0592Mhz", "--ports=" + portList(sims)});
  const auto run = romsend.wait(120s);
  EXPECT_EQ(run.exitStatus, 1) << run.output;  // the causes differ
  const std::string hex = readFile(examples + "blink.hex");
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(sims[i].device);
    sims[i].process->wait(10s);
    EXPECT_TRUE(sims[i].flash() == sim::flashFromHex(hex));
    EXPECT_NE(rowOf(run.output, sims[i].device).find("  15 C2  ok "), std::string::npos)
        << run.output;
  }
  EXPECT_NE(rowOf(run.output, sims[5].device).find("  -      Coms retry limit exceeded, exiting"),
            std::string::npos)
      << run.output;
  EXPECT_NE(rowOf(run.output, sims[6].device).find("  15 C2  Byte would not program on .HEX"),
            std::string::npos)
      << run.output;
  EXPECT_NE(rowOf(run.output, sims[7].device).find("  15 C2  The serial port /dev/"),
            std::string::npos)
      << run.output;
  for (std::size_t i = 5; i < 8; ++i) {
    EXPECT_NE(run.output.find("\nTranscript of " + sims[i].device + ":\nOpening " + sims[i].device +
                              ": 57600,N,8,1...Sending autobaud ping..."),
              std::string::npos)
        << run.output;
  }
}

TEST(ProductionEndToEnd, TwentyBoardsEachHoldTheirOwnSerialNumberAndTheFileTheNextOne) {
  TempDir dir;
  std::vector<Sim> sims;
  for (int i = 0; i < 17; ++i) {
    sims.emplace_back(dir, "good" + std::to_string(i), std::vector<std::string>{"--instant"});
  }
  // Before it took a number, and after.
  sims.emplace_back(dir, "atmel", std::vector<std::string>{"--instant", "--chip", "t89c51rd2"});
  sims.emplace_back(dir, "refusing", std::vector<std::string>{"--instant", "--reply-r", "6-999"});
  sims.emplace_back(dir, "unplugged", std::vector<std::string>{"--instant", "--hang-up", "8"});
  const std::string serialFile = (dir.path() / "serial.txt").string();
  const std::string log = (dir.path() / "runs.log").string();

  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", "at", "57600", "baud",
                        "--ports=" + portList(sims), "--serial=7FF0:4:big",
                        "--serial-file=" + serialFile, "--serial-start=5000", "--log=" + log});
  const auto run = romsend.wait(60s);
  EXPECT_EQ(run.exitStatus, 1) << run.output;

  std::set<std::uint64_t> numbers;
  for (std::size_t i = 0; i < 17; ++i) {
    SCOPED_TRACE(sims[i].device);
    sims[i].process->wait(10s);
    const std::uint64_t number = testing::bigEndianAt(sims[i].flash(), 0x7FF0, 4);
    numbers.insert(number);
    const std::string row = rowOf(run.output, sims[i].device);
    EXPECT_NE(row.find("  ok  "), std::string::npos) << run.output;
    EXPECT_NE(row.find("  " + std::to_string(number) + "  "), std::string::npos) << run.output;
  }
  EXPECT_EQ(numbers.size(), 17u);
  // Nineteen numbers taken (the Atmel chip took none), each once: the file
  // holds the next.
  EXPECT_GE(*numbers.begin(), 5000u);
  EXPECT_LE(*numbers.rbegin(), 5018u);
  EXPECT_EQ(readFile(serialFile), "5019\n");
  EXPECT_NE(rowOf(run.output, sims[17].device).find("  -  "), std::string::npos) << run.output;
  EXPECT_NE(rowOf(run.output, sims[18].device).find(" unused"), std::string::npos) << run.output;
  EXPECT_NE(rowOf(run.output, sims[19].device).find(" unused"), std::string::npos) << run.output;
  const auto lines = linesOf(readFile(log));
  EXPECT_EQ(lines.size(), 20u);
  std::set<std::string> logged;
  for (const std::string& line : lines) {
    const auto result = testing::parseJson(line);
    ASSERT_TRUE(result) << line;
    logged.insert((*result)["port"].text);
  }
  EXPECT_EQ(logged.size(), 20u);
}

TEST(ProductionEndToEnd, TheLoopProgramsEachBoardTheSimulatorSwapsIn) {
  TempDir dir;
  // The gap is longer than the second in which a board must stay silent to
  // count as gone, with room for a machine under load to start that second
  // late.
  Sim sim(dir, "line", {"--next-board", "3000", "--sessions", "100"});
  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", sim.device, "at", "57600",
                        "baud", "--repeat=3"});
  const auto run = romsend.wait(60s);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with("Boards: 3 ok, 0 failed.\n")) << run.output;
  sim.process->signal(SIGTERM);
  const auto served = sim.process->wait(10s);
  EXPECT_NE(served.output.find("boards taken away: 3\n"), std::string::npos) << served.output;
  const sim::Flash expected = sim::flashFromHex(readFile(examples + "blink.hex"));
  for (int board = 1; board <= 3; ++board) {
    SCOPED_TRACE(board);
    EXPECT_TRUE(sim::flashFromHex(readFile(sim.image.string() + "." + std::to_string(board))) ==
                expected);
  }
}

TEST(ProductionEndToEnd, AnotherProgramReadsEveryJsonLine) {
  TempDir dir;
  Sim good(dir, "good", {"--instant"});
  Sim atmel(dir, "atmel", {"--instant", "--chip", "t89c51rd2"});
  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", "at", "57600", "baud",
                        "--json", "--ports=" + good.device + "," + atmel.device});
  const auto run = romsend.wait(60s);
  EXPECT_EQ(run.exitStatus, 1);
  const auto lines = dir.write("out.json", run.output);
  // Python's own reader, strict: every line one object, UTF-8.
  const std::string check =
      "import json, sys\n"
      "kinds = []\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    value = json.loads(line)\n"
      "    assert isinstance(value, dict), line\n"
      "    kinds.append(value['type'])\n"
      "    if value['type'] == 'result':\n"
      "        assert set(value) >= {'port', 'job', 'file', 'sha256', 'chip', 'result',\n"
      "            'exit_status', 'error_number', 'message', 'serial_number', 'bytes',\n"
      "            'seconds', 'transcript'}, value.keys()\n"
      "print(kinds.count('progress') > 0, kinds.count('result'))\n";
  const auto script = dir.write("check.py", check);
  ChildProcess python({"/usr/bin/env", "python3", script.string(), lines.string()});
  const auto read = python.wait(30s);
  EXPECT_EQ(read.exitStatus, 0) << read.output;
  EXPECT_EQ(read.output, "True 2\n");
}

// However a run ends, even killed between any two instructions, no number
// goes into two boards: the file is advanced on the disk before a number
// is sent, and a number taken is never taken again.
TEST(ProductionEndToEnd, SerialNumbersAreNeverRepeatedWhenTheRunIsKilledAtAnyMoment) {
  TempDir dir;
  dir.write("tiny.hex", ":03000000020006F5\r\n:00000001FF\r\n");
  const std::string serialFile = (dir.path() / "serial.txt").string();
  dir.write("serial.txt", "100\n");
  std::mt19937 random(25);
  // A whole run takes about 70 ms: the kill falls anywhere in it, or after.
  std::uniform_int_distribution<int> killAfter(0, 90);
  std::vector<std::uint64_t> programmed;
  constexpr int runs = 50;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    Sim sim(dir, "board" + std::to_string(i), {"--instant", "--erase-time", "1"});
    ChildProcess romsend({binaries + "/romsend", (dir.path() / "tiny.hex").string(), sim.device,
                          "at", "57600", "baud", "--serial=0100:4:big",
                          "--serial-file=" + serialFile});
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfter(random)));
    romsend.signal(SIGKILL);
    romsend.wait(10s);
    // Killed before it opened the port, it never began the session that
    // would end the simulator: stopped, the simulator writes what the chip
    // holds.
    sim.process->signal(SIGTERM);
    sim.process->wait(10s);
    const std::uint64_t number = testing::bigEndianAt(sim.flash(), 0x100, 4);
    if (number != 0xFFFFFFFF) programmed.push_back(number);
  }
  const auto next = std::stoull(readFile(serialFile));
  const std::set<std::uint64_t> distinct(programmed.begin(), programmed.end());
  EXPECT_EQ(distinct.size(), programmed.size());
  for (const std::uint64_t number : programmed) {
    EXPECT_GE(number, 100u);
    EXPECT_LT(number, next);
  }
  // Some runs got as far as programming, some never took a number.
  EXPECT_GT(programmed.size(), 0u);
  EXPECT_LT(next - 100, static_cast<std::uint64_t>(runs) + 1);
}

}  // namespace
}  // namespace romsend
