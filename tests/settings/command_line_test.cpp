#include "settings/command_line.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "run/run_error.h"
#include "test_support.h"

namespace romsend {
namespace {

// What follows the report of a number too large for its setting.
const std::string tooLarge =
    "A number on the command line is too large for its setting:\n"
    "the crystal goes in one byte, 1 to 255 MHz; romsend --help lists the rates.\n";

using testing::AbsentSerialDevice;
using testing::CapturedConsole;
using testing::runWith;
using testing::TempDir;

// The settings a user sees in the banner; only what the tail decides.
struct Expected {
  const char* hexFileName;
  const char* hexFilePath;
  const char* portName = "com1";
  float baudRate = 9600;
  float crystalMhz = 22;
  int chipIndex = 0;
  bool secure = false;
};

struct Case {
  std::string tail;
  Expected expected;
};

// Files the tails name, in the working directory "work"; "hex" sits beside it.
class CommandLine : public ::testing::Test {
 protected:
  CommandLine() : files_((dir_.path() / "work").string()) {
    for (const char* name : {"myfile.hex", "com2test.hex", "t89c51.hex", "clock.hex",
                             "baudtest.hex", "x.hex", "sub/MYFILE.HEX", "fw-1.2/BLINK.HEX",
                             "fw-1.2/blink", "lockdemo.hex", "secure.hex"}) {
      dir_.write(std::string("work/") + name, ":00000001FF\n");
    }
    dir_.write("hex/MYFILE", ":00000001FF\n");
    dir_.write("hex/MYFILE.HEX", ":00000001FF\n");
  }

  Settings interpret(const std::string& tail) {
    Console console(out_, noBreak_);
    return interpretCommandLine(testing::argumentsOf(tail), files_, console);
  }

  TempDir dir_;
  PosixFileSystem files_;
  CapturedConsole out_;
  NoBreak noBreak_;
};

TEST_F(CommandLine, KeywordsAndFileName) {
  const Case cases[] = {
      // The usage screen's own example line.
      {"myfile.hex to com1 at 57600 baud for P89C51RD+ at 22Mhz",
       {"myfile.hex", "myfile.hex", "com1", 57600, 22, 0}},
      {"myfile.hex to com2 at 57600 baud for T89C51RD2 at 11.0592Mhz",
       {"myfile.hex", "myfile.hex", "com2", 57600, 11.0592f, 1}},
      {"   myfile.hex", {"myfile.hex", "myfile.hex"}},
      // The first word is the file, and ".hex" comes only when the file's own
      // name has no point, whatever its directories hold.
      {"myfile", {"myfile.hex", "myfile.hex"}},
      {"com2test myfile.hex", {"com2test.hex", "com2test.hex", "com2"}},
      {"sub/myfile", {"MYFILE.HEX", "sub/MYFILE.HEX"}},
      {"../hex/myfile", {"MYFILE.HEX", "../hex/MYFILE.HEX"}},
      {"./myfile", {"myfile.hex", "./myfile.hex"}},
      {"./sub/../myfile", {"myfile.hex", "./sub/../myfile.hex"}},
      {"fw-1.2/blink", {"BLINK.HEX", "fw-1.2/BLINK.HEX"}},
      {"my,file.hex", {"myfile.hex", "myfile.hex"}},
      // Keywords inside the file name count, except for security.
      {"com2test.hex", {"com2test.hex", "com2test.hex", "com2"}},
      {"t89c51.hex", {"t89c51.hex", "t89c51.hex", "com1", 9600, 22, 1}},
      {"clock.hex", {"clock.hex", "clock.hex"}},
      {"baudtest.hex", {"baudtest.hex", "baudtest.hex"}},
      // The lowest port mentioned wins; the digit of a port word that ends
      // the tail is neither rate nor crystal.
      {"x.hex com2 com1", {"x.hex", "x.hex", "com1"}},
      {"x.hex com4 com3", {"x.hex", "x.hex", "com3"}},
      {"x.hex COM2", {"x.hex", "x.hex", "com2"}},
      // Chip keys; the later row wins when both are there.
      {"x.hex T89C51RD2", {"x.hex", "x.hex", "com1", 9600, 22, 1}},
      {"x.hex for P89C51RD+", {"x.hex", "x.hex", "com1", 9600, 22, 0}},
      {"x.hex for 89c51rd+", {"x.hex", "x.hex", "com1", 9600, 22, 0}},
      {"x.hex for 89C51RD2", {"x.hex", "x.hex", "com1", 9600, 22, 0}},
      {"x.hex for T89C51RD+", {"x.hex", "x.hex", "com1", 9600, 22, 1}},
      // The number must stand right before its keyword.
      {"x.hex 57600baud", {"x.hex", "x.hex", "com1", 57600}},
      {"x.hex 57600 Baud", {"x.hex", "x.hex", "com1", 57600}},
      {"x.hex 57,600 baud", {"x.hex", "x.hex", "com1", 57600}},
      {"x.hex -5 baud", {"x.hex", "x.hex", "com1", 5}},
      {"x.hex at 11.0592Mhz", {"x.hex", "x.hex", "com1", 9600, 11.0592f}},
      {"x.hex at 11.0592 MHz", {"x.hex", "x.hex", "com1", 9600, 11.0592f}},
      {"x.hex at 1.5mhz", {"x.hex", "x.hex", "com1", 9600, 1.5f}},
      {"x.hex at 1.2.3 baud", {"x.hex", "x.hex", "com1", 1.2f}},
      // A number counts only before its keyword; the digits of other words
      // are no numbers.
      {"myfile t89c51rd2", {"myfile.hex", "myfile.hex", "com1", 9600, 22, 1}},
      {"x.hex 115200 baud for T89C51RD2", {"x.hex", "x.hex", "com1", 115200, 22, 1}},
      {"x.hex at 255 MHz", {"x.hex", "x.hex", "com1", 9600, 255}},
      // Security, asked for after the file name only.
      {"x.hex secure", {"x.hex", "x.hex", "com1", 9600, 22, 0, true}},
      {"x.hex lock", {"x.hex", "x.hex", "com1", 9600, 22, 0, true}},
      {"x.hex SECURITY", {"x.hex", "x.hex", "com1", 9600, 22, 0, true}},
      {"clock.hex secure", {"clock.hex", "clock.hex", "com1", 9600, 22, 0, true}},
      // A device path names the port and takes no part in any search.
      {"x.hex /dev/ttyUSB0 at 57600 baud", {"x.hex", "x.hex", "/dev/ttyUSB0", 57600}},
      {"x.hex /dev/ttyS15", {"x.hex", "x.hex", "/dev/ttyS15"}},
      {"x.hex /dev/serial/by-id/usb-FTDI_com3-if00",
       {"x.hex", "x.hex", "/dev/serial/by-id/usb-FTDI_com3-if00"}},
      {"x.hex /dev/T89C51-board-block2", {"x.hex", "x.hex", "/dev/T89C51-board-block2"}},
      {"x.hex 19200 /dev/ttyUSB0 baud", {"x.hex", "x.hex", "/dev/ttyUSB0", 19200}},
      {"x.hex /dev/ttyUSB0 /dev/ttyUSB1", {"x.hex", "x.hex", "/dev/ttyUSB0"}},
      {"x.hex com2 /dev/ttyACM0", {"x.hex", "x.hex", "/dev/ttyACM0"}},
      // Large but still a float: rounded, not refused.
      {"x.hex at 3" + std::string(38, '0') + " baud", {"x.hex", "x.hex", "com1", 3e38f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Settings s;
    try {
      s = interpret(c.tail);
    } catch (const RunEnd&) {
      ADD_FAILURE() << out_.text();
      continue;
    }
    EXPECT_EQ(s.hexFileName, c.expected.hexFileName);
    EXPECT_EQ(s.hexFilePath, c.expected.hexFilePath);
    EXPECT_EQ(s.portName, c.expected.portName);
    EXPECT_EQ(s.baudRate, c.expected.baudRate);
    EXPECT_EQ(s.crystalMhz, c.expected.crystalMhz);
    EXPECT_EQ(s.chipIndex, c.expected.chipIndex);
    EXPECT_EQ(s.secure, c.expected.secure);
  }
  EXPECT_EQ(out_.text(), "");
}

TEST_F(CommandLine, SecurityOnlyFromAWordThatBeginsWithSecurOrLock) {
  struct SecurityCase {
    std::string tail;
    bool secure;
  };
  const SecurityCase cases[] = {
      {"x.hex secure", true},
      {"x.hex Secure", true},
      {"x.hex security", true},
      {"x.hex SECURITY", true},
      {"x.hex lock", true},
      {"x.hex LOCK", true},
      {"x.hex locked", true},
      {"x.hex lockbit2", true},
      {"x.hex to com2 secure at 57600 baud", true},
      {"x.hex at 57600 baud at 11.0592Mhz secure", true},
      {"x.hex unlock", false},
      {"x.hex nolock", false},
      {"x.hex insecure", false},
      {"x.hex clock", false},
      {"x.hex at 57600 baud at 11.0592 MHz clock", false},
      {"x.hex UNLOCKED", false},
      {"x.hex secu", false},
      {"x.hex loc", false},
      {"x.hex block2", false},
      {"x.hex /dev/lock", false},  // a device, not a word for the searches
      {"clock.hex", false},
      {"clock.hex lock", true},
      // The file name is no word after the file name, whatever it begins with.
      {"lockdemo.hex", false},
      {"lockdemo.hex to com2", false},
      {"secure.hex at 57600 baud", false},
      {"lockdemo.hex secure", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(interpret(c.tail).secure, c.secure);
  }
}

TEST_F(CommandLine, AnAbsoluteNameIsOpenedWhereItIs) {
  const std::string directory = (dir_.path() / "hex").string() + "/";
  const Settings s = interpret(directory + "myfile.hex at 19200 baud");
  EXPECT_EQ(s.hexFileName, "MYFILE.HEX");
  EXPECT_EQ(s.hexFilePath, directory + "MYFILE.HEX");
  EXPECT_EQ(s.baudRate, 19200);
}

TEST_F(CommandLine, NamesThatFindNoFile) {
  // ", x" leaves an empty first word, searched as ".hex": a hidden name.
  // A tab does not separate words. "sub/" has no point, so it becomes
  // "sub/.hex" before the search.
  // Then the name searched for, the folder, and the HEX files there, the
  // nearest to the name first (fewest letters changed, added or dropped).
  const std::string there = "HEX files there, the nearest name first: ";
  const std::pair<const char*, std::string> cases[] = {
      {"nosuch to com2", "No file matches nosuch.hex in the current folder.\n" + there +
                             "clock.hex, secure.hex, myfile.hex,\nt89c51.hex, x.hex and 3 more\n"},
      {", x.hex", "No file matches .hex in the current folder.\n" + there +
                      "x.hex, clock.hex, myfile.hex,\nsecure.hex, t89c51.hex and 3 more\n"},
      {"x.hex\tcom2", "No file matches x.hex\tcom2 in the current folder.\n" + there +
                          "x.hex, clock.hex, myfile.hex,\nsecure.hex, t89c51.hex and 3 more\n"},
      {"myfile.", "No file matches myfile. in the current folder.\n" + there +
                      "myfile.hex, x.hex, clock.hex,\nsecure.hex, t89c51.hex and 3 more\n"},
      {"sub/", "No file matches .hex in sub/.\nHEX files there: MYFILE.HEX\n"},
  };
  for (const auto& [tail, searched] : cases) {
    SCOPED_TRACE(tail);
    out_.clear();
    try {
      interpret(tail);
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitStatus, exitFileFault);
    }
    EXPECT_EQ(out_.text(), "Can't find .HEX file\n" + searched);
  }
}

// The shell has unquoted a name with blanks; splitting it again at its
// blanks would lose it.
TEST(WordsOf, AnArgumentWithBlanksThatNamesAFileStaysOneWord) {
  TempDir dir;
  dir.write("my file.hex", ":00000001FF\n");
  dir.write("fw 2/Blink Test.HEX", ":00000001FF\n");
  dir.write("my.hex", ":00000001FF\n");
  PosixFileSystem files(dir.path().string());
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{"my file.hex", "to", "com2"}, {"my file.hex", "to", "com2"}},
      // By the rules of the file name: ".hex" added, any letter case.
      {{"my file"}, {"my file"}},
      {{"fw 2/blink test", "at", "57600 baud"}, {"fw 2/blink test", "at", "57600", "baud"}},
      // Anything else is split at its blanks, empty words and all, so that
      // joined again it is the tail.
      {{"my.hex to com2"}, {"my.hex", "to", "com2"}},
      {{"my file.hex com2"}, {"my", "file.hex", "com2"}},
      {{"nodir/a b.hex"}, {"nodir/a", "b.hex"}},
      {{" a  b "}, {"", "a", "", "b", ""}},
      {{"", "my.hex"}, {"", "my.hex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(wordsOf(c.arguments, files), c.words);
  }
}

TEST_F(CommandLine, AWordWithBlanksIsTheFileNameWhole) {
  dir_.write("work/my file.hex", ":00000001FF\n");
  dir_.write("work/sub dir/com3 data.hex", ":00000001FF\n");
  Console console(out_, noBreak_);
  const Settings s = interpretCommandLine({"my file.hex", "to", "com2", "lock"}, files_, console);
  EXPECT_EQ(s.hexFileName, "my file.hex");
  EXPECT_EQ(s.hexFilePath, "my file.hex");
  EXPECT_EQ(s.portName, "com2");
  EXPECT_TRUE(s.secure);
  // Searched for keywords as any file name is; the words after it as usual.
  const Settings t =
      interpretCommandLine({"", "sub dir/com3 data", "at", "19200", "baud"}, files_, console);
  EXPECT_EQ(t.hexFileName, "com3 data.hex");
  EXPECT_EQ(t.hexFilePath, "sub dir/com3 data.hex");
  EXPECT_EQ(t.portName, "com3");
  EXPECT_EQ(t.baudRate, 19200);
  EXPECT_EQ(out_.text(), "");
}

TEST(ParseTrailingNumber, DigitsAndPointsFromTheEnd) {
  struct NumberCase {
    std::string text;
    float value;
  };
  const NumberCase cases[] = {
      {"", 0},
      {"abc", 0},
      {".", 0},
      {"at ...", 0},
      {"12 ", 0},  // callers trim the blanks
      {"at 57600", 57600},
      {"com2 19200", 19200},
      {"t89c51rd2", 2},
      {"-5", 5},
      {"1e5", 5},
      {"007", 7},
      {".5", 0.5f},
      {"5.", 5},
      {"1.2.3", 1.2f},
      {"..7", 0},  // the second point from the left ends it at once
      {"11.0592", 11.0592f},
      {"0." + std::string(60, '0') + "1", 0},  // too small for a float: nothing
      {"340282346638528859811704183484516925440", FLT_MAX},
      {"340282356779733661637539395458142568447", FLT_MAX},  // just under half an ulp more
      // Just above the halfway point between 1 and the next float: a double
      // would land on the halfway point and then round down to 1.
      {"1.0000000596046447753906250000000001", std::nextafter(1.0f, 2.0f)},
      // Halfway between two floats: to the one with the even significand.
      {"16777217", 16777216},
      {"16777219", 16777220},
      {"16777217.000000000000000000000000000000000000000000000001", 16777218},
      // The smallest float there is, below the normal ones.
      {"0." + std::string(44, '0') + "1401298464324817", std::numeric_limits<float>::denorm_min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseTrailingNumber(c.text, 0), c.value);
  }
}

TEST(ParseTrailingNumber, TooLargeForAFloatIsAnOverflow) {
  for (const std::string& text :
       {"1" + std::string(39, '0'), std::string("340282356779733661637539395458142568448"),
        "x 00" + std::string(50, '9') + ".5"}) {
    SCOPED_TRACE(text);
    try {
      parseTrailingNumber(text, 207);
      ADD_FAILURE() << "no error raised";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, err::overflow);
      EXPECT_EQ(error.place, 207);
    }
  }
}

TEST(ResolveHexFile, ADirectoryStandsForAllItsFiles) {
  TempDir dir;
  dir.write("d/b.hex", "");
  dir.write("d/a.txt", "");
  PosixFileSystem files(dir.path().string());
  EXPECT_EQ(resolveHexFile("d/", files), "a.txt");
  EXPECT_EQ(resolveHexFile("d/*.hex", files), "b.hex");
  EXPECT_EQ(resolveHexFile("d/c.hex", files), std::nullopt);
}

// Whole runs: what the user sees on the console and the exit status.
struct RunCase {
  std::string tail;
  std::string transcript;
  int exitStatus = exitBadCommandLine;
};

// Each tail run whole in `dir`, ending before any port is opened: its
// transcript and its exit status.
void expectEachEndsSo(const TempDir& dir, std::span<const RunCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    AbsentSerialDevice serial;
    const auto result = runWith(c.tail, dir.path(), serial);
    EXPECT_EQ(result.transcript, c.transcript);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(serial.opens(), 0);
  }
}

TEST(CommandLineRun, StopsBeforeTheBanner) {
  TempDir dir;
  dir.write("x.hex", ":00000001FF\n");
  dir.write("plain", "");
  const std::string zeros40(40, '0');
  const RunCase cases[] = {
      {"nosuch to com2",
       "Can't find .HEX file\nNo file matches nosuch.hex in the current folder.\n"
       "HEX files there: x.hex\n",
       exitFileFault},
      {"missing/x.hex",
       "\nError 76 at pgm-ctr: 201\nThere is no folder missing/.\n"
       "Check the folder part of the HEX file's name.\n",
       exitFileFault},
      {"plain/x.hex",
       "\nError 76 at pgm-ctr: 201\nThere is no folder plain/.\n"
       "Check the folder part of the HEX file's name.\n",
       exitFileFault},
      {"x.hex at 1" + zeros40 + " baud", "\nError 6 at pgm-ctr: 203\n" + tooLarge,
       exitBadCommandLine},
      {"x.hex at 1" + zeros40 + "mhz", "\nError 6 at pgm-ctr: 204\n" + tooLarge,
       exitBadCommandLine},
  };
  expectEachEndsSo(dir, cases);
}

TEST(CommandLineRun, ACrystalAboveWhatItsRecordCarriesIsRefusedForEveryJob) {
  TempDir dir;
  dir.write("x.hex", ":0100000012ED\n:00000001FF\n");
  for (const char* tail : {"x.hex at 300 Mhz", "--check x.hex at 256 MHz",
                           "--erase-all com2 at 1000mhz", "--info at 300 Mhz"}) {
    SCOPED_TRACE(tail);
    AbsentSerialDevice serial;
    const auto result = runWith(tail, dir.path(), serial);
    EXPECT_EQ(result.transcript, "\nError 6 at pgm-ctr: 204\n" + tooLarge);
    EXPECT_EQ(result.exitStatus, exitBadCommandLine);
    EXPECT_EQ(serial.opens(), 0);
  }
}

// Silently running at the default rate or crystal is how a chip gets
// programmed with the wrong times: a number that no keyword takes, or one
// out of its range, ends the run before anything is opened, with the form
// that would have worked.
TEST(CommandLineRun, ANumberNothingTakesIsRefusedBeforeAnythingIsOpened) {
  TempDir dir;
  dir.write("blink.hex", ":0100000012ED\n:00000001FF\n");
  dir.write("baudtest.hex", ":0100000012ED\n:00000001FF\n");
  const std::string rates =
      "the rates are 75 110 150 300 600 1200 1800 2400 4800\n"
      "9600 19200 38400 57600 115200\n";
  const RunCase cases[] = {
      {"blink /dev/ttyUSB0 57600",
       "57600 is not used: write 57600 baud, or 11.0592MHz for the crystal\n"},
      {"blink baud 57600", "57600 is not used: write 57600 baud, or 11.0592MHz for the crystal\n"},
      {"blink to com2 at 11.0592",
       "11.0592 is not used: write 11.0592MHz for the crystal, or 57600 baud\n"},
      {"blink 11059200Hz",
       "11059200Hz is not used: write 11.0592MHz for the crystal, or 57600 baud\n"},
      {"blink 11059.2kHz",
       "11059.2kHz is not used: write 11.0592MHz for the crystal, or 57600 baud\n"},
      {"blink 115.2kbaud",
       "115.2kbaud is not used: write 115200 baud, or 11.0592MHz for the crystal\n"},
      {"blink 19200bps", "19200bps is not used: write 19200 baud, or 11.0592MHz for the crystal\n"},
      {"blink 110", "110 is not used: write 110 baud, or 110MHz for the crystal\n"},
      {"blink for 8051", "8051 is not used: write 57600 baud, or 11.0592MHz for the crystal\n"},
      // Right before a keyword that an earlier one of its kind hides.
      {"blink 9600 baud 19200baud",
       "19200baud is not used: only a number right before the first \"baud\" counts\n"},
      {"blink at 11MHz at 22 MHz",
       "22 is not used: only a number right before the first \"MHz\" counts\n"},
      {"baudtest at 57600 baud",
       "57600 is not used: only a number right before the first \"baud\" counts, and that\n"
       "one is in baudtest\n"},
      // Taken by its keyword, but out of range: never the default instead.
      {"blink at 0.5MHz", "0.5MHz is out of range: a crystal is more than 1 and at most 255 MHz\n"},
      {"blink at 1 mhz", "1MHz is out of range: a crystal is more than 1 and at most 255 MHz\n"},
      {"blink 0 baud", "0 baud is out of range: " + rates},
      // Every fault on the line, in the order they stand.
      {"blink com2 19200 at 0.5 MHz 11.0592",
       "19200 is not used: write 19200 baud, or 11.0592MHz for the crystal\n"
       "0.5MHz is out of range: a crystal is more than 1 and at most 255 MHz\n"
       "11.0592 is not used: write 11.0592MHz for the crystal, or 57600 baud\n"},
      // The jobs without a file read the same words.
      {"--info com2 57600", "57600 is not used: write 57600 baud, or 11.0592MHz for the crystal\n"},
      {"--erase-all at 11.0592",
       "11.0592 is not used: write 11.0592MHz for the crystal, or 57600 baud\n"},
      {"--read out.hex 57600",
       "57600 is not used: write 57600 baud, or 11.0592MHz for the crystal\n"},
      {"--check blink 19200",
       "19200 is not used: write 19200 baud, or 11.0592MHz for the crystal\n"},
  };
  expectEachEndsSo(dir, cases);
}

TEST(CommandLineRun, TheFileNameADevicePathAndTheNumbersOfTheKeywordsAreNotRefused) {
  TempDir dir;
  dir.write("57600.hex", ":0100000012ED\n:00000001FF\n");
  dir.write("fw2.hex", ":0100000012ED\n:00000001FF\n");
  const RunCase cases[] = {
      {"57600 /dev/ttyS57600 at 19200 baud",
       "\nRomsend 57600.hex to /dev/ttyS57600 at 19200 baud for P89C51RD+ at 22 Mhz\n"},
      {"57600.hex com2 115200 baud 11.0592 MHz",
       "\nRomsend 57600.hex to com2 at 115200 baud for P89C51RD+ at 11.0592 Mhz\n"},
      {"fw2 /dev/serial/by-id/usb-FTDI_1234-if00 at 57,600baud at 20MHz",
       "\nRomsend fw2.hex to /dev/serial/by-id/usb-FTDI_1234-if00 at 57600 baud for \n"
       "P89C51RD+ at 20 Mhz\n"},
      {"fw2 for T89C51RD2 at 1.5mhz",
       "\nRomsend fw2.hex to com1 at 9600 baud for T89C51RD2 at 1.5 Mhz\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    AbsentSerialDevice serial;
    const auto result = runWith(c.tail, dir.path(), serial);
    EXPECT_EQ(result.transcript.substr(0, c.transcript.size()), c.transcript);
  }
}

// The habit of other tools: the port first. Where no file has the port's
// name, the line as it would work.
TEST(CommandLineRun, APortBeforeTheFileShowsTheLineReordered) {
  TempDir dir;
  dir.write("blink.hex", ":0100000012ED\n:00000001FF\n");
  dir.write("com4.hex", ":0100000012ED\n:00000001FF\n");
  const std::string comesFirst = " names a port: the HEX file comes first, then the port:\n";
  const std::string cannotFind = "Can't find .HEX file\n";
  const RunCase cases[] = {
      {"/dev/ttyUSB0 blink.hex at 57600 baud",
       cannotFind + "/dev/ttyUSB0" + comesFirst + "romsend blink.hex /dev/ttyUSB0 at 57600 baud\n"},
      {"/dev/ttyUSB0 at 57600 baud blink",
       cannotFind + "/dev/ttyUSB0" + comesFirst + "romsend blink /dev/ttyUSB0 at 57600 baud\n"},
      {"com2 blink T89C51RD2", cannotFind + "com2" + comesFirst + "romsend blink com2 T89C51RD2\n"},
      {"COM12 blink.hex", cannotFind + "COM12" + comesFirst + "romsend blink.hex COM12\n"},
      {"/dev/ttyACM0",
       cannotFind + "/dev/ttyACM0" + comesFirst + "romsend myfile.hex /dev/ttyACM0\n"},
  };
  expectEachEndsSo(dir, cases);
  // A file that has the name is the file, as the first word always is
  // (where the system lets a file have it: on Windows COM4 is the port).
  if (PosixFileSystem(dir.path().string()).findFirst("com4.hex").status == SearchStatus::found) {
    AbsentSerialDevice serial;
    const auto named = runWith("com4 blink", dir.path(), serial);
    EXPECT_EQ(named.transcript.substr(0, 40), "\nRomsend com4.hex to com4 at 9600 baud f");
  }
}

TEST(CommandLineRun, AMisspeltNameOffersTheNearestNameFirst) {
  TempDir dir;
  for (const char* name : {"alpha.hex", "Blink.hex", "zeta.hex", "blink-old.hex"}) {
    dir.write(name, ":0100000012ED\n:00000001FF\n");
  }
  AbsentSerialDevice serial;
  const auto result = runWith("blnk at 57600 baud", dir.path(), serial);
  EXPECT_EQ(result.transcript,
            "Can't find .HEX file\n"
            "No file matches blnk.hex in the current folder.\n"
            "HEX files there, the nearest name first: Blink.hex, alpha.hex, zeta.hex,\n"
            "blink-old.hex\n");
  EXPECT_EQ(result.exitStatus, exitFileFault);
}

// The numbers the words take, as the banner shows them or as they are
// refused: the same on every system the program is built for.
TEST(CommandLineRun, TheNumbersTheWordsTake) {
  TempDir dir;
  dir.write("x.hex", ":0100000012ED\n:00000001FF\n");
  const std::string banner = "\nRomsend x.hex to com1 at ";
  const RunCase cases[] = {
      {"x.hex at 57600 baud", banner + "57600 baud for P89C51RD+ at 22 Mhz\n"},
      {"x.hex at 57,600 baud", banner + "57600 baud for P89C51RD+ at 22 Mhz\n"},
      {"x.hex at 0057600.000 baud", banner + "57600 baud for P89C51RD+ at 22 Mhz\n"},
      {"x.hex at 11.0592MHz", banner + "9600 baud for P89C51RD+ at 11.0592 Mhz\n"},
      {"x.hex at 22 mhz", banner + "9600 baud for P89C51RD+ at 22 Mhz\n"},
      {"x.hex at 1.5mhz", banner + "9600 baud for P89C51RD+ at 1.5 Mhz\n"},
      {"x.hex at 255 MHz", banner + "9600 baud for P89C51RD+ at 255 Mhz\n"},
      // What is not the number's own: the sign, letters, a second point.
      {"x.hex at +19200 baud", banner + "19200 baud for P89C51RD+ at 22 Mhz\n"},
      {"x.hex at 1e5 baud", banner + "5 baud for P89C51RD+ at 22 Mhz\n"},
      {"x.hex at 11.0592.5 MHz", banner + "9600 baud for P89C51RD+ at 11.0592 Mhz\n"},
      // Its record carries whole MHz in one byte.
      {"x.hex at 255.5 MHz", "\nError 6 at pgm-ctr: 204\n" + tooLarge},
      // Half a step of the largest float above it rounds beyond it.
      {"x.hex at 340282356779733661637539395458142568448 baud",
       "\nError 6 at pgm-ctr: 203\n" + tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    AbsentSerialDevice serial;
    const auto result = runWith(c.tail, dir.path(), serial);
    EXPECT_EQ(result.transcript.substr(0, c.transcript.size()), c.transcript);
  }
}

TEST(CommandLineRun, NoFileInAnEmptyDirectory) {
  TempDir dir;
  AbsentSerialDevice serial;
  const auto result = runWith("nosuch to com2", dir.path(), serial);
  EXPECT_EQ(result.transcript,
            "Can't find .HEX file\n"
            "No file matches nosuch.hex in the current folder.\n"
            "There is no .hex or .ihx file in that folder.\n");
  EXPECT_EQ(result.exitStatus, exitFileFault);
}

// What sdcc writes, blink.ihx, is listed beside the .hex files: a build that
// has not copied it to .hex yet is one name away.
TEST(CommandLineRun, TheCompilersIhxFilesAreListedBesideTheHexFiles) {
  TempDir dir;
  for (const char* name : {"fw/blink.ihx", "fw/tables.hex", "fw/blink.map", "sdcc/BLINK.IHX",
                           "sdcc/blink.lk", "other/blink.rel"}) {
    dir.write(name, ":0100000012ED\n:00000001FF\n");
  }
  const std::string cannotFind = "Can't find .HEX file\nNo file matches blink.hex in ";
  const RunCase cases[] = {
      {"fw/blink",
       cannotFind + "fw/.\nHEX files there, the nearest name first: blink.ihx, tables.hex\n",
       exitFileFault},
      {"sdcc/blink", cannotFind + "sdcc/.\nHEX files there: BLINK.IHX\n", exitFileFault},
      {"other/blink", cannotFind + "other/.\nThere is no .hex or .ihx file in that folder.\n",
       exitFileFault},
  };
  expectEachEndsSo(dir, cases);
}

TEST(CommandLineRun, UnreadableDirectoryIsPermissionDenied) {
  if (!testing::permissionsKeepFoldersShut()) GTEST_SKIP() << "this process reads every directory";
  TempDir dir;
  dir.write("locked/x.hex", ":00000001FF\n");
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::none);
  AbsentSerialDevice serial;
  const auto result = runWith("locked/x.hex", dir.path(), serial);
  EXPECT_EQ(result.transcript, "\nError 70 at pgm-ctr: 202\n");
  EXPECT_EQ(result.exitStatus, exitFileFault);
}

}  // namespace
}  // namespace romsend
