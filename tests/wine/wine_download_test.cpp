// romsend.exe under Wine, through the Win32 serial layer, against the real
// romsend-sim: Wine's COM port is a link in its prefix (dosdevices/comN) to
// the pseudo-terminal romsend-sim serves on.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
using testing::linesUntil;
using testing::opening;
using testing::recordLines;
const std::string wine = ROMSEND_WINE;
const std::string romsendExe = ROMSEND_WINDOWS_EXE;
const std::string dosDevices = std::string(ROMSEND_WINE_PREFIX) + "/dosdevices/";

// Every Wine process of the tests runs in the Windows build's prefix, quiet.
const bool wineEnvironment = [] {
  setenv("WINEPREFIX", ROMSEND_WINE_PREFIX, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no offer to install .NET or a browser
  return true;
}();

// A file of this machine as a Windows program under Wine names it: drive Z:
// is the root.
std::string windowsPath(const std::string& path) {
  std::string name = "Z:" + path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// romsend-sim serving on the port `comN` of Wine's prefix.
std::vector<std::string> simOn(const std::string& port, std::vector<std::string> options = {}) {
  std::vector<std::string> argv{binaries + "/romsend-sim", "--link", dosDevices + port};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

std::vector<std::string> romsend(std::vector<std::string> words) {
  words.insert(words.begin(), {wine, romsendExe});
  return words;
}

TEST(Wine, DownloadsTheExampleProgramThroughAComPortIntoTheSimulatedChip) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess sim(simOn("com21", {"--image", image.string()}));
  ASSERT_EQ(sim.readLine(5s).rfind("/dev/", 0), 0u);

  // A port past com4 is named as Windows names it.
  ChildProcess run(romsend(
      {windowsPath(examples + "blink.hex"), "COM21", "at", "57600", "baud", "at", "11.0592Mhz"}));
  const auto finished = run.wait(60s);
  const std::string hex = testing::readFile(examples + "blink.hex");
  EXPECT_EQ(finished.output, opening("COM21", "57600") + testing::freshChipDownload(hex));
  EXPECT_EQ(finished.exitStatus, 0);
  testing::expectChipHolds(sim.wait(10s), image, hex);
}

TEST(Wine, TheReadmesCommandLineOnCom3) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  std::filesystem::copy_file(examples + "blink.hex", dir.path() / "myfile.hex");
  ChildProcess sim(simOn("com3", {"--image", image.string()}));
  ASSERT_EQ(sim.readLine(5s).rfind("/dev/", 0), 0u);

  ChildProcess run(
      romsend({windowsPath((dir.path() / "myfile.hex").string()), "com3", "at", "57600", "baud"}));
  const auto finished = run.wait(60s);
  EXPECT_EQ(finished.exitStatus, 0) << finished.output;
  EXPECT_NE(finished.output.find("Romsend myfile.hex to com3 at 57600 baud"), std::string::npos)
      << finished.output;
  EXPECT_NE(finished.output.find("Download successfully completed\n"), std::string::npos)
      << finished.output;
  sim.wait(10s);
  EXPECT_TRUE(sim::flashFromHex(testing::readFile(image)) ==
              sim::flashFromHex(testing::readFile(examples + "blink.hex")));
}

TEST(Wine, CtrlCEndsTheRunAtTheNextMessageWithStatus130) {
  ChildProcess sim(simOn("com22", {"--silent"}));
  ASSERT_EQ(sim.readLine(5s).rfind("/dev/", 0), 0u);
  ChildProcess run(romsend(
      {windowsPath(examples + "blink.hex"), "com22", "at", "57600", "baud", "at", "11.0592Mhz"}));
  // Wine turns the signal of a terminal's Ctrl+C into the console's event.
  testing::expectCtrlCEndsTheWaitingPing(run, sim, opening("com22", "57600"));
}

TEST(Wine, APortThatAnotherRomsendHoldsIsErrorSixtyEight) {
  ChildProcess sim(simOn("com23", {"--silent"}));
  ASSERT_EQ(sim.readLine(5s).rfind("/dev/", 0), 0u);
  ChildProcess first(romsend({windowsPath(examples + "blink.hex"), "com23"}));
  // Its first ping is out once the file check's line has ended.
  const std::string seen = linesUntil(first, "Integrity checking", 10s);
  ASSERT_NE(seen.find("Integrity checking"), std::string::npos) << seen;
  ChildProcess second(romsend({windowsPath(examples + "blink.hex"), "com23"}));
  const auto refused = second.wait(20s);
  EXPECT_EQ(refused.exitStatus, 4);
  EXPECT_NE(refused.output.find("...Opening com23: 9600,N,8,1..._\nError 68 at pgm-ctr: "),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(refused.output.ends_with(
      "The serial port com23 is held by another romsend.\n"
      "Close it there (a terminal program, another romsend), then run romsend again.\n"))
      << refused.output;
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(10s).exitStatus, 130);
}

TEST(Wine, APortWhoseOtherEndHangsUpMidDownloadIsErrorFiftySevenWithinASecond) {
  ChildProcess sim(simOn("com24", {"--hang-up", "5"}));
  ASSERT_EQ(sim.readLine(5s).rfind("/dev/", 0), 0u);
  ChildProcess run(romsend(
      {windowsPath(examples + "blink.hex"), "com24", "at", "115200", "baud", "at", "11.0592Mhz"}));
  // Timed from the end of the file check, not from Wine's start.
  const std::string seen = linesUntil(run, "Integrity checking", 10s);
  ASSERT_NE(seen.find("Integrity checking"), std::string::npos) << seen;
  const auto start = std::chrono::steady_clock::now();
  const auto finished = run.wait(10s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(finished.exitStatus, 4);
  const std::string output = seen + finished.output;
  const std::string tail = output.substr(output.find("Programming..."));
  EXPECT_EQ(tail.substr(0, 17), "Programming.....\n") << output;
  EXPECT_NE(tail.find("Error 57 at pgm-ctr: "), std::string::npos) << output;
  EXPECT_EQ(tail.find("timeout"), std::string::npos) << output;
  EXPECT_LT(took, 1s);
  const auto served = sim.wait(5s);
  EXPECT_NE(served.output.find("session: hung up"), std::string::npos) << served.output;
}

TEST(Wine, NoSuchPortIsErrorSixtyEightAndTheListNamesComPorts) {
  ChildProcess run(romsend({windowsPath(examples + "blink.hex"), "COM29", "9600", "baud"}));
  const auto finished = run.wait(20s);
  EXPECT_EQ(finished.exitStatus, 4);
  EXPECT_NE(finished.output.find("...Opening COM29: 9600,N,8,1..._\nError 68 at pgm-ctr: "),
            std::string::npos)
      << finished.output;
  // Then the COM ports there are, or that there are none.
  const std::string advice =
      finished.output.substr(finished.output.find("There is no serial port"));
  EXPECT_TRUE(
      advice.starts_with("There is no serial port COM29.\nThe ports this machine has: COM") ||
      advice ==
          "There is no serial port COM29.\n"
          "This machine has no serial port romsend can see: is the adapter plugged in?\n")
      << advice;

  ChildProcess list(romsend({"--list-ports"}));
  const auto listed = list.wait(20s);
  EXPECT_EQ(listed.exitStatus, 0);
  ASSERT_FALSE(listed.output.empty());
  if (listed.output != "No serial ports found\n") {
    EXPECT_EQ(listed.output.rfind("COM", 0), 0u) << listed.output;
  }
}

}  // namespace
}  // namespace romsend
