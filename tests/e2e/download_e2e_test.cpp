// The real romsend against the real romsend-sim over a pseudo-terminal, as a
// user would run them.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "end_to_end.h"
#include "isp_loader.h"
#include "run/console.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

using testing::binaries;
using testing::examples;
using testing::opening;
using testing::recordLines;

TEST(EndToEnd, DownloadsTheExampleProgramIntoTheSimulatedChip) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim({binaries + "/romsend-sim", "--image", image.string()});
  const std::string device = testing::simulatedDevice(sim);

  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", device, "at", "57600",
                        "baud", "at", "11.0592Mhz"});
  const auto run = romsend.wait(60s);
  const std::string hex = testing::readFile(examples + "blink.hex");
  EXPECT_EQ(run.output, opening(device) + testing::freshChipDownload(hex));
  EXPECT_EQ(run.exitStatus, 0);
  testing::expectChipHolds(sim.wait(10s), image, hex);
}

// Said once in romsend.cfg, the port, rate, crystal and a three-wire cable
// serve every run in that folder: the command line names only the file.
TEST(EndToEnd, ASettingsFileInTheCurrentFolderGivesEverythingButTheFile) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim({binaries + "/romsend-sim", "--image", image.string()});
  const std::string device = testing::simulatedDevice(sim);
  dir.write("romsend.cfg", "# the bench board\nport = " + device +
                               "\nbaud = 57600\ncrystal = 11.0592\nhandshake = no\n");

  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex"}, dir.path().string());
  const auto run = romsend.wait(60s);
  const std::string hex = testing::readFile(examples + "blink.hex");
  testing::CapturedConsole note;
  NoBreak noBreak;
  Console console(note, noBreak);
  printWrapped(console, "Settings from ./romsend.cfg: port " + device +
                            ", 57600 baud, 11.0592 Mhz, no handshake");
  EXPECT_EQ(run.output, note.text() + opening(device) + testing::freshChipDownload(hex));
  EXPECT_EQ(run.exitStatus, 0);
  testing::expectChipHolds(sim.wait(10s), image, hex);
}

// The example's records cross the T89C51RD2's 128-byte pages (C0F0-C10F),
// which its loader refuses; packed, its 25 lines go as seven records and
// the end record.
TEST(EndToEnd, DownloadsTheTablesExampleIntoTheT89C51RD2InPackedRecords) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim({binaries + "/romsend-sim", "--chip", "t89c51rd2", "--image", image.string()});
  const std::string device = testing::simulatedDevice(sim);

  ChildProcess romsend({binaries + "/romsend", examples + "tables.hex", device, "at", "57600",
                        "baud", "for", "T89C51RD2", "--verify"});
  const auto run = romsend.wait(60s);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("Erasing Block 0...\nErasing Block 3...\nErasing Block 4...\n"
                            "Programming..." +
                            std::string(8, '.') + "\nVerifying..."),
            std::string::npos)
      << run.output;
  testing::expectChipHolds(sim.wait(10s), image, testing::readFile(examples + "tables.hex"));
}

TEST(EndToEnd, ASilentLoaderEndsInTheRetryLimitWithExitStatusFive) {
  // The one test that waits in real time: ten pings of three seconds each.
  ChildProcess sim({binaries + "/romsend-sim", "--silent"});
  const std::string device = testing::simulatedDevice(sim);

  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", device, "at", "57600",
                        "baud", "at", "11.0592Mhz"});
  const auto run = romsend.wait(90s);
  std::string expected = opening(device);
  for (int i = 0; i < 10; ++i) expected += "Sending autobaud ping...Bad response..\n";
  expected += "\nComs retry limit exceeded, exiting\n" + testing::unansweredPingAdvice(device);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exitStatus, 5);
}

TEST(EndToEnd, CtrlCEndsTheRunAtTheNextMessageWithStatus130) {
  ChildProcess sim({binaries + "/romsend-sim", "--silent"});
  const std::string device = testing::simulatedDevice(sim);

  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", device, "at", "57600",
                        "baud", "at", "11.0592Mhz"});
  testing::expectCtrlCEndsTheWaitingPing(romsend, sim, opening(device));
}

TEST(EndToEnd, CtrlCDuringALongFullEraseEndsWithinASecondAndTheNextRunWorks) {
  // A chip whose full erase takes 20 s, on a device that serves two runs.
  ChildProcess sim({binaries + "/romsend-sim", "--sessions", "2", "--full-erase-time", "20000"});
  const std::string device = testing::simulatedDevice(sim);

  ChildProcess erase({binaries + "/romsend", "--erase-all", device, "at", "57600", "baud"});
  const std::string seen = testing::linesUntil(erase, "Erasing whole chip...", 10s);
  ASSERT_NE(seen.find("Erasing whole chip...\n"), std::string::npos) << seen;
  std::this_thread::sleep_for(1s);  // well inside the erase
  const auto interrupted = std::chrono::steady_clock::now();
  erase.signal(SIGINT);
  const auto run = erase.wait(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 1s);
  EXPECT_EQ(run.exitStatus, 130);
  EXPECT_EQ(run.output,
            "Stopped during the full erase: the chip may be partly erased, its security bits\n"
            "perhaps not cleared.\n"
            "Run romsend --erase-all again.\n")
      << run.output;

  // The port was given back: the next command gets it, and the chip.
  ChildProcess info({binaries + "/romsend", "--info", device, "at", "57600", "baud"});
  const auto asked = info.wait(20s);
  EXPECT_EQ(asked.exitStatus, 0) << asked.output;
  EXPECT_NE(asked.output.find("Status byte      FF"), std::string::npos) << asked.output;
  EXPECT_EQ(sim.wait(10s).exitStatus, 0);
}

TEST(EndToEnd, APortWhoseOtherEndHangsUpMidDownloadIsErrorFiftySevenWithinASecond) {
  // The simulated chip closes its side after the crystal, the erase and
  // three HEX lines, as an unplugged adapter would.
  ChildProcess sim({binaries + "/romsend-sim", "--hang-up", "5"});
  const std::string device = testing::simulatedDevice(sim);

  const auto start = std::chrono::steady_clock::now();
  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", device, "at", "115200",
                        "baud", "at", "11.0592Mhz"});
  const auto run = romsend.wait(10s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitStatus, 4);
  const std::string tail = run.output.substr(run.output.find("Programming..."));
  EXPECT_EQ(tail.substr(0, 17), "Programming.....\n") << run.output;
  EXPECT_NE(tail.find("Error 57 at pgm-ctr: "), std::string::npos) << run.output;
  EXPECT_EQ(tail.find("timeout"), std::string::npos) << run.output;
  EXPECT_LT(took, 1s);
  const auto served = sim.wait(5s);
  EXPECT_NE(served.output.find("session: hung up"), std::string::npos) << served.output;
}

TEST(EndToEnd, InfoAsksTheChipAndWritesNothing) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim({binaries + "/romsend-sim", "--image", image.string(), "--status", "00"});
  const std::string device = testing::simulatedDevice(sim);
  ChildProcess romsend({binaries + "/romsend", "--info", device, "57600", "baud"});
  const auto run = romsend.wait(10s);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("Reading Ids...Reading Boot...Reading Status...Reading Security...\n"
                            "Manufacturer id  15  Philips\n"
                            "Device id        C2\n"
                            "Boot vector      FC  boot loader at FC00, the factory value\n"
                            "Status byte      00  the user program starts after reset\n"
                            "Security bits    00  none set\n"
                            "After reset the chip starts the user program.\n"),
            std::string::npos)
      << run.output;
  const auto served = sim.wait(10s);
  EXPECT_NE(served.output.find("records: 5 (\".\" 0, read 5,"), std::string::npos) << served.output;
  EXPECT_EQ(testing::readFile(image), ":00000001FF\n");  // the flash is as erased as it was
}

// A pseudo-terminal has no modem lines: the sequences of a wiring run and
// change nothing, and the job goes on as without them.
TEST(EndToEnd, ABoardsSequencesOnAPseudoTerminalChangeNothing) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim({binaries + "/romsend-sim", "--image", image.string()});
  const std::string device = testing::simulatedDevice(sim);
  const auto started = std::chrono::steady_clock::now();
  ChildProcess romsend({binaries + "/romsend", examples + "blink.hex", "--board=dtr-rts", device,
                        "at", "57600", "baud", "at", "11.0592Mhz", "--no-handshake"});
  const auto run = romsend.wait(60s);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with("Download successfully completed\n")) << run.output;
  // The enter sequence's four steps and the leave sequence's three, 100 ms each.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
  const auto served = sim.wait(10s);
  EXPECT_EQ(served.exitStatus, 0);
  EXPECT_TRUE(sim::flashFromHex(testing::readFile(image)) ==
              sim::flashFromHex(testing::readFile(examples + "blink.hex")));
}

TEST(EndToEnd, CheckNeedsNoPortAndListPortsRunsOnAnyMachine) {
  ChildProcess check({binaries + "/romsend", "--check", examples + "tables.hex"});
  const auto checked = check.wait(10s);
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_EQ(checked.output,
            "\nRomsend tables.hex check for P89C51RD+\n"
            "Opening file...Integrity checking .HEX file...\n"
            "Blocks a download erases: 0 (0000-1FFF) 3 (8000-BFFF) 4 (C000-FFFF)\n"
            "Data bytes: 512, lowest address 0000, highest address C21B\n");

  ChildProcess list({binaries + "/romsend", "--list-ports"});
  const auto listed = list.wait(10s);
  EXPECT_EQ(listed.exitStatus, 0);
  ASSERT_FALSE(listed.output.empty());
  // Whatever this machine has: device paths, or the line that says none.
  if (listed.output != "No serial ports found\n") {
    EXPECT_EQ(listed.output.rfind("/dev/", 0), 0u) << listed.output;
  }
}

TEST(EndToEnd, AFileNameWithABlankIsOneArgument) {
  TempDir dir;
  dir.write("my tables.hex", testing::readFile(examples + "tables.hex"));
  ChildProcess check({binaries + "/romsend", "--check", (dir.path() / "my tables.hex").string()});
  const auto checked = check.wait(10s);
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_EQ(checked.output.substr(0, 43), "\nRomsend my tables.hex check for P89C51RD+\n");
}

// A file far larger than any HEX file for these chips is refused before it
// is read: a single line of 64 MB once took hundreds of MB before its
// refusal.
TEST(EndToEnd, AFileOf64MegabytesIsRefusedBeforeItIsRead) {
  constexpr std::size_t megabyte = std::size_t{1} << 20;
  constexpr std::size_t fileSize = 64 * megabyte;
  TempDir dir;
  // Written a piece at a time: the child starts in this process's memory,
  // whose peak its own peak would include.
  const auto big = dir.path() / "big.hex";
  {
    std::ofstream out(big, std::ios::binary);
    out << ':';
    const std::string zeros(megabyte, '0');
    for (std::size_t i = 0; i < 63; ++i) out << zeros;
    out << std::string(megabyte - 4, '0') << "\r\n";  // an odd number of characters
  }
  ASSERT_EQ(std::filesystem::file_size(big), fileSize - 1);
  ChildProcess check({binaries + "/romsend", "--check", big.string()});
  const auto checked = check.wait(60s);
  EXPECT_EQ(checked.exitStatus, 3);
  const std::string opening = "\nRomsend big.hex check for P89C51RD+\nOpening file...\n";
  ASSERT_TRUE(checked.output.starts_with(opening)) << checked.output;
  // Its lines break where the folder's name makes them.
  std::string refusal = checked.output.substr(opening.size());
  std::replace(refusal.begin(), refusal.end(), '\n', ' ');
  EXPECT_EQ(refusal, big.string() + " is " + std::to_string(fileSize - 1) +
                         " bytes: more than 16 MB, far more than any HEX file for these chips. "
                         "Is it the right file? ");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own bookkeeping is no measure of the program's memory";
#endif
  EXPECT_LT(checked.peakMemoryKilobytes, 16 * 1024);
}

// The checked file is kept as its records, not as its text: blanks and TABs
// around the records cost nothing once read, whatever their share.
TEST(EndToEnd, AFileKeepsItsRecordsNotItsText) {
  constexpr std::size_t megabyte = std::size_t{1} << 20;
  TempDir dir;
  const auto padded = dir.path() / "padded.hex";
  std::size_t fileSize = 0;
  {
    std::ofstream out(padded, std::ios::binary);
    const std::string line = std::string(15000, '\t') + ":0100000012ED   \r\n";
    for (int i = 0; i < 1000; ++i) out << line;
    out << ":00000001FF\r\n";
    fileSize = 1000 * line.size() + 13;
  }
  ASSERT_GT(fileSize, 14 * megabyte);
  ChildProcess check({binaries + "/romsend", "--check", padded.string()});
  const auto checked = check.wait(60s);
  EXPECT_EQ(checked.exitStatus, 0) << checked.output;
  EXPECT_TRUE(
      checked.output.ends_with("Data bytes: 1, lowest address 0000, highest address 0000\n"))
      << checked.output;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own bookkeeping is no measure of the program's memory";
#endif
  const long fileKilobytes = static_cast<long>(fileSize / 1024);
  EXPECT_LT(checked.peakMemoryKilobytes, fileKilobytes / 2);
}

TEST(EndToEnd, NoSuchPortIsErrorSixtyEight) {
  ChildProcess romsend(
      {binaries + "/romsend", examples + "blink.hex", "/dev/romsend-no-such-port", "9600", "baud"});
  const auto run = romsend.wait(10s);
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_NE(run.output.find("...Opening /dev/romsend-no-such-port: 9600,N,8,1..._\n"
                            "Error 68 at pgm-ctr: "),
            std::string::npos)
      << run.output;
  // Then the ports there are, as --list-ports gives them.
  const auto ports = ChildProcess({binaries + "/romsend", "--list-ports"}).wait(10s).output;
  const std::string advice = run.output.substr(run.output.find("There is no serial port"));
  if (ports == "No serial ports found\n") {
    EXPECT_EQ(advice,
              "There is no serial port /dev/romsend-no-such-port.\n"
              "This machine has no serial port romsend can see: is the adapter plugged in?\n");
  } else {
    EXPECT_EQ(advice.rfind("There is no serial port /dev/romsend-no-such-port.\n"
                           "The ports this machine has: " +
                               ports.substr(0, ports.find_first_of(" \n")),
                           0),
              0u)
        << advice;
  }
}

}  // namespace
}  // namespace romsend
