// Command lines as Windows users type them: "/?" for the help, a COM port
// first, a folder with backslashes.

#include <gtest/gtest.h>

#include <string>

#include "run/run_error.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::AbsentSerialDevice;
using testing::runWith;
using testing::TempDir;

TEST(WindowsCommandLine, SlashQuestionMarkAnywhereShowsTheHelp) {
  TempDir dir;
  dir.write("blink.hex", ":0100000012ED\n:00000001FF\n");
  AbsentSerialDevice serial;
  const auto help = runWith("--help", dir.path(), serial).transcript;
  for (const char* tail : {"/?", "blink.hex /?", "/? COM5"}) {
    SCOPED_TRACE(tail);
    const auto result = runWith(tail, dir.path(), serial);
    EXPECT_EQ(result.exitStatus, exitSuccess);
    EXPECT_EQ(result.transcript, help);
  }
  EXPECT_EQ(serial.opens(), 0);
}

TEST(WindowsCommandLine, APortFirstShowsTheLineReordered) {
  TempDir dir;
  dir.write("blink.hex", ":0100000012ED\n:00000001FF\n");
  for (const char* port : {"COM5", "com3", "\\\\.\\COM12"}) {
    SCOPED_TRACE(port);
    AbsentSerialDevice serial;
    const auto result = runWith(std::string(port) + " blink.hex at 57600 baud", dir.path(), serial);
    EXPECT_EQ(result.transcript, "Can't find .HEX file\n" + std::string(port) +
                                     " names a port: the HEX file comes first, then the port:\n"
                                     "romsend blink.hex " +
                                     port + " at 57600 baud\n");
    EXPECT_EQ(result.exitStatus, exitBadCommandLine);
  }
}

TEST(WindowsCommandLine, TheFilesBesideAMisspeltNameAreListedFromItsFolderNearestFirst) {
  TempDir dir;
  dir.write("sub/blink.hex", ":0100000012ED\n:00000001FF\n");
  dir.write("sub/alpha.hex", ":0100000012ED\n:00000001FF\n");
  AbsentSerialDevice serial;
  const auto result = runWith("sub\\blnk com2", dir.path(), serial);
  EXPECT_EQ(result.transcript,
            "Can't find .HEX file\n"
            "No file matches blnk.hex in sub\\.\n"
            "HEX files there, the nearest name first: blink.hex, alpha.hex\n");
  EXPECT_EQ(result.exitStatus, exitFileFault);
}

}  // namespace
}  // namespace romsend
