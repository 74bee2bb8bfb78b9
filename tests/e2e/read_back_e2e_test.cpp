// Reading the chip back with the real romsend against the real romsend-sim
// over a pseudo-terminal: --read, --compare and a download with --verify.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "end_to_end.h"
#include "isp_loader.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

using testing::binaries;
using testing::examples;

TEST(EndToEndReadBack, ReadWritesTheRangeAsANewHexFile) {
  TempDir dir;
  const auto out = dir.path() / "backup.hex";
  ChildProcess sim(
      {binaries + "/romsend-sim", "--flash", examples + "tables.hex", "--chip", "t89c51rd2"});
  const std::string device = testing::simulatedDevice(sim);

  ChildProcess romsend({binaries + "/romsend", "--read", out.string(), device, "57600", "baud",
                        "T89C51RD2", "--range=8000-87FF"});
  const auto run = romsend.wait(30s);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(
      run.output.ends_with("Reading flash.....\n"
                           "Flash 8000-87FF (2048 bytes) written to " +
                           out.string() + "\n"))
      << run.output;
  const std::string hex = testing::readFile(out);
  EXPECT_EQ(hex.rfind(":10800000", 0), 0u) << hex.substr(0, 50);
  EXPECT_TRUE(hex.ends_with(":00000001FF\n"));
  const sim::Flash chip = sim::flashFromHex(testing::readFile(examples + "tables.hex"));
  const sim::Flash read = sim::flashFromHex(hex);
  EXPECT_TRUE(std::equal(read.begin() + 0x8000, read.begin() + 0x8800, chip.begin() + 0x8000));
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path(), out);  // nothing else
  const auto served = sim.wait(10s);
  EXPECT_NE(served.output.find("display 2, unanswered 0)"), std::string::npos) << served.output;
}

TEST(EndToEndReadBack, CompareSaysWhetherTheChipHoldsTheFile) {
  ChildProcess holds({binaries + "/romsend-sim", "--flash", examples + "blink.hex"});
  const std::string device = testing::simulatedDevice(holds);
  ChildProcess same({binaries + "/romsend", "--compare", examples + "blink.hex", device, "at",
                     "57600", "baud", "at", "11.0592Mhz"});
  const auto agreed = same.wait(30s);
  EXPECT_EQ(agreed.exitStatus, 0) << agreed.output;
  EXPECT_TRUE(
      agreed.output.ends_with("Comparing....\n"
                              "Chip and file agree: 140 data bytes compared\n"))
      << agreed.output;
  holds.wait(10s);

  // An erased chip, showing its display the tight way, started by a blank.
  ChildProcess erased(
      {binaries + "/romsend-sim", "--display-form", "tight", "--display-on-character"});
  const std::string other = testing::simulatedDevice(erased);
  ChildProcess differs({binaries + "/romsend", "--compare", examples + "blink.hex", other, "at",
                        "57600", "baud", "at", "11.0592Mhz"});
  const auto differed = differs.wait(30s);
  EXPECT_EQ(differed.exitStatus, 6) << differed.output;
  EXPECT_NE(differed.output.find("Comparing....\nChip and file differ in "), std::string::npos)
      << differed.output;
  EXPECT_NE(differed.output.find("\n0000: chip FF, file 02\n"), std::string::npos)
      << differed.output;
  erased.wait(10s);
}

TEST(EndToEndReadBack, ADownloadWithVerifyPassesOnAGoodChipAndFailsOnOneThatProgramsNothing) {
  TempDir dir;
  const auto image = dir.path() / "flash.hex";
  ChildProcess good({binaries + "/romsend-sim", "--image", image.string()});
  const std::string device = testing::simulatedDevice(good);
  ChildProcess download({binaries + "/romsend", examples + "blink.hex", device, "--verify", "at",
                         "57600", "baud", "at", "11.0592Mhz"});
  const auto run = download.wait(60s);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("\nVerifying....\nReading Boot...Reading Status...\n"
                            "Erasing Boot/Status...Program Boot...Program Status...\n"
                            "Download successfully completed\n"),
            std::string::npos)
      << run.output;
  good.wait(10s);
  EXPECT_TRUE(sim::flashFromHex(testing::readFile(image)) ==
              sim::flashFromHex(testing::readFile(examples + "blink.hex")));

  ChildProcess bad({binaries + "/romsend-sim", "--program-nothing"});
  const std::string badDevice = testing::simulatedDevice(bad);
  ChildProcess failing({binaries + "/romsend", "--verify", examples + "blink.hex", badDevice, "at",
                        "57600", "baud", "at", "11.0592Mhz"});
  const auto failed = failing.wait(60s);
  EXPECT_EQ(failed.exitStatus, 6) << failed.output;
  EXPECT_NE(failed.output.find("\nVerifying....\nVerify failed: chip and file differ in "),
            std::string::npos)
      << failed.output;
  EXPECT_TRUE(failed.output.ends_with(
      "Boot vector, status byte and security bits were left as they were.\n"))
      << failed.output;
  EXPECT_EQ(failed.output.find("Download successfully completed"), std::string::npos);
  const auto served = bad.wait(10s);
  EXPECT_NE(served.output.find("boot vector: FC\nstatus byte: FF\n"), std::string::npos)
      << served.output;
}

}  // namespace
}  // namespace romsend
