// Options on the command line: the one that chooses a job stands first, the
// ones that change a job stand anywhere, and anything else that looks like
// an option is refused before a file or a port is opened.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_names.h"
#include "run/jobs.h"
#include "run/run.h"
#include "scripted_serial_device.h"
#include "settings/command_line.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::argumentsOf;
using testing::runWith;
using testing::TempDir;

struct RefusedCase {
  std::string tail;
  std::string transcript;
};

TEST(Options, MisplacedUnknownAndIllFormedOptionsAreRefusedBeforeAnythingIsOpened) {
  const std::string unknownHint = ": romsend --help lists the options\n";
  const RefusedCase cases[] = {
      // Never a file name, wherever it stands.
      {"--bogus", "Unknown option --bogus" + unknownHint},
      {"-V", "Unknown option -V" + unknownHint},
      {"blink.hex to com2 -V", "Unknown option -V" + unknownHint},
      {"--info --bogus com2", "Unknown option --bogus" + unknownHint},
      {"-blink.hex", "Unknown option -blink.hex" + unknownHint},
      {"blink.hex -5 baud", "Unknown option -5" + unknownHint},
      {"blink.hex --", "Unknown option --" + unknownHint},
      {"--Info", "Unknown option --Info" + unknownHint},
      {"--verify.hex", "Unknown option --verify.hex" + unknownHint},
      {"blink.hex --verifying", "Unknown option --verifying" + unknownHint},
      {"--read out.hex --range", "Option --range needs a value: --range=SSSS-EEEE\n"},
      {"--compare blink.hex --verify", "Option --verify does not apply to --compare\n"},
      // The version is the whole line or nothing.
      {"--version blink.hex", "Option --version must stand alone: romsend --version\n"},
      {"blink.hex --version", "Option --version must stand alone: romsend --version\n"},
      // The short options of other flashers: romsend's way, in one line.
      {"blink.hex -b 115200", "Unknown option -b: write 115200 baud\n"},
      {"blink.hex -b", "Unknown option -b: write 57600 baud\n"},
      {"-P /dev/ttyUSB0 blink.hex",
       "Unknown option -P: write the port alone, after the file: /dev/ttyUSB0\n"},
      {"blink.hex -p com3", "Unknown option -p: write the port alone, after the file: com3\n"},
      {"blink.hex -P", "Unknown option -P: write the port alone, after the file: com1 or " +
                           std::string(portNaming().otherExample) + "\n"},
      {"-p 89c51 -c arduino blink.hex",
       "Unknown option -p: write the chip alone: T89C51RD2 or P89C51RD+\n"},
      {"blink.hex -c stk500",
       "Unknown option -c: romsend is its own programmer; write the chip alone:\n"
       "T89C51RD2 or P89C51RD+\n"},
      {"-U flash:w:blink.hex:i",
       "Unknown option -U: the HEX file comes first: romsend blink.hex\n"},
      {"-U flash:w:C:\\fw\\blink.hex:i",
       "Unknown option -U: the HEX file comes first: romsend C:\\fw\\blink.hex\n"},
      {"-U", "Unknown option -U: the HEX file comes first: romsend myfile.hex\n"},
      // A job's option chooses the job only as the first word.
      {"blink.hex --check", "Option --check must come first: it chooses the job\n"},
      {"blink.hex to com2 --info", "Option --info must come first: it chooses the job\n"},
      {"--info --erase-all", "Option --erase-all must come first: it chooses the job\n"},
      {"--verify --check blink.hex", "Option --check must come first: it chooses the job\n"},
      {"blink.hex --list-ports", "Option --list-ports must come first: it chooses the job\n"},
      // The options that change a job: their values, and their jobs.
      {"blink.hex --verify=yes", "Option --verify takes no value\n"},
      {"blink.hex --no-handshake=1", "Option --no-handshake takes no value\n"},
      {"blink.hex --enter", "Option --enter needs a value: --enter=SEQ\n"},
      {"--info --leave=", "Option --leave needs a value: --leave=SEQ\n"},
      {"blink.hex --board", "Option --board needs a value: --board=NAME\n"},
      {"blink.hex --range=0000-00FF", "Option --range does not apply to the download\n"},
      {"--info --verify", "Option --verify does not apply to --info\n"},
      {"--erase-all --range=0-1", "Option --range does not apply to --erase-all\n"},
      {"--check blink.hex --no-handshake", "Option --no-handshake does not apply to --check\n"},
      {"--list-ports --board=x", "Option --board does not apply to --list-ports\n"},
      // An option given twice with different values: which was meant?
      {"blink.hex --board=dtr-rts --board=rts-dtr",
       "Option --board given twice: --board=dtr-rts and --board=rts-dtr\n"},
      {"blink.hex --enter=dtr,-dtr --no-handshake --enter=rts",
       "Option --enter given twice: --enter=dtr,-dtr and --enter=rts\n"},
      {"--info --leave=rts --leave=-rts",
       "Option --leave given twice: --leave=rts and --leave=-rts\n"},
      {"--read out.hex --range=0000-00FF --range=0100-01FF",
       "Option --range given twice: --range=0000-00FF and --range=0100-01FF\n"},
      {"blink.hex --pack", "Option --pack needs a value: --pack=N\n"},
      {"blink.hex --pack=0", "Option --pack takes a number from 1 to 128: --pack=N\n"},
      {"blink.hex --pack=129", "Option --pack takes a number from 1 to 128: --pack=N\n"},
      {"blink.hex --pack=-16", "Option --pack takes a number from 1 to 128: --pack=N\n"},
      {"blink.hex --pack=0x40", "Option --pack takes a number from 1 to 128: --pack=N\n"},
      {"blink.hex --pack=99999999999", "Option --pack takes a number from 1 to 128: --pack=N\n"},
      {"blink.hex --no-pack=yes", "Option --no-pack takes no value\n"},
      {"blink.hex --pack=64 --no-pack",
       "Options --pack and --no-pack contradict each other: give one of them\n"},
      {"--compare blink.hex --pack=16", "Option --pack does not apply to --compare\n"},
      {"--check blink.hex --no-pack", "Option --no-pack does not apply to --check\n"},
      {"--erase-all --pack=128", "Option --pack does not apply to --erase-all\n"},
      // A production line: the ports, the loop, the serial number, the results.
      {"blink.hex --ports=", "Option --ports needs a value: --ports=P1,P2,...\n"},
      {"blink.hex --ports=com1,,com2", "Option --ports has an empty entry: --ports=com1,,com2\n"},
      {"blink.hex --ports=com1,usb0", "Option --ports: usb0 names no port: com1 to com4 or " +
                                          std::string(portNaming().otherExample) + "\n"},
      {"blink.hex --ports=com2,COM2", "Option --ports names COM2 twice\n"},
      {"--read out.hex --ports=com1,com2", "Option --ports does not apply to --read\n"},
      {"--check blink.hex --ports=com1", "Option --ports does not apply to --check\n"},
      {"blink.hex --repeat=0",
       "Option --repeat takes a number from 1 to 999999999: --repeat[=N]\n"},
      {"blink.hex --repeat=", "Option --repeat needs a value: --repeat[=N]\n"},
      {"blink.hex --repeat --repeat=3", "Option --repeat given twice: --repeat and --repeat=3\n"},
      {"--read out.hex --repeat", "Option --repeat does not apply to --read\n"},
      {"blink.hex --serial=7FF0:4",
       "Option --serial=7FF0:4: give --serial=ADDR:BYTES:FORM, e.g. --serial=7FF0:4:big\n"},
      {"blink.hex --serial=7FF0G:4:big",
       "Option --serial=7FF0G:4:big: ADDR is the address of its first byte, up to four\n"
       "hexadecimal digits\n"},
      {"blink.hex --serial=7FF0:9:little",
       "Option --serial=7FF0:9:little: BYTES is from 1 to 8 bytes\n"},
      {"blink.hex --serial=7FF0:20:ascii",
       "Option --serial=7FF0:20:ascii: BYTES is from 1 to 19 digits\n"},
      {"blink.hex --serial=7FF0:0:big", "Option --serial=7FF0:0:big: BYTES is from 1 to 8 bytes\n"},
      {"blink.hex --serial=7FF0:4:middle",
       "Option --serial=7FF0:4:middle: FORM is big, little or ascii\n"},
      {"--info --serial=7FF0:4:big", "Option --serial does not apply to --info\n"},
      {"blink.hex --serial-file=n.txt",
       "Option --serial-file needs --serial=ADDR:BYTES:FORM: where the number goes\n"},
      {"blink.hex --serial=0:2:big --serial-start=1e3",
       "Option --serial-start=1e3: N is a number of decimal digits, at most 19 of them\n"},
      {"blink.hex --json=yes", "Option --json takes no value\n"},
      {"--list-ports --log=runs.log", "Option --log does not apply to --list-ports\n"},
      {"blink.hex --log", "Option --log needs a value: --log=FILE\n"},
      // The first fault on the line is the one reported.
      {"blink.hex --bogus --check", "Unknown option --bogus" + unknownHint},
  };
  TempDir dir;
  dir.write("blink.hex", ":0100000012ED\r\n:00000001FF\r\n");
  dir.write("-blink.hex", ":0100000012ED\r\n:00000001FF\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    VirtualClock clock;
    testing::ScriptedSerialDevice device(clock);
    const auto result = runWith(c.tail, dir.path(), device, clock);
    EXPECT_EQ(result.transcript, c.transcript);
    EXPECT_EQ(result.exitStatus, exitBadCommandLine);
    EXPECT_EQ(device.openCount(), 0);
    EXPECT_EQ(device.writtenText(), "");
  }
}

TEST(Options, AFileWhoseNameBeginsWithADashIsNamedWithItsDirectory) {
  TempDir dir;
  dir.write("-blink.hex", ":0100000012ED\r\n:00000001FF\r\n");
  testing::AbsentSerialDevice noPort;
  VirtualClock clock;
  const auto result = runWith("--check ./-blink", dir.path(), noPort, clock);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(result.transcript.substr(0, 38), "\nRomsend -blink.hex check for P89C51RD");
}

struct StoredCase {
  std::string tail;
  Settings stored;    // the option fields
  std::string job;    // the option that chose it, empty for the download
  std::string words;  // what the keyword rules then read
};

TEST(Options, TheOptionsThatChangeAJobAreStoredAsTypedAndLeaveABlank) {
  const auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const StoredCase cases[] = {
      {"blink.hex --verify to com2", with([](Settings& s) { s.verify = true; }), "",
       "blink.hex  to com2"},
      {"--verify blink.hex", with([](Settings& s) { s.verify = true; }), "", " blink.hex"},
      {"blink.hex --no-handshake --enter=rts,-dtr:50,dtr --leave=-rts /dev/ttyUSB0",
       with([](Settings& s) {
         s.noHandshake = true;
         s.enterSequence = "rts,-dtr:50,dtr";
         s.leaveSequence = "-rts";
       }),
       "", "blink.hex    /dev/ttyUSB0"},
      {"--info --board=T89C51-com3 com2", with([](Settings& s) { s.boardName = "T89C51-com3"; }),
       "--info", " com2"},
      {"--erase-all com2 --no-handshake", with([](Settings& s) { s.noHandshake = true; }),
       "--erase-all", "com2 "},
      // The same option twice with the same value is the option once.
      {"blink.hex --board=b=c --board=b=c", with([](Settings& s) { s.boardName = "b=c"; }), "",
       "blink.hex  "},
      {"--verify blink.hex --verify", with([](Settings& s) { s.verify = true; }), "",
       " blink.hex "},
      // Leading blanks stand before the first word.
      {"  --check blink.hex", {}, "--check", "blink.hex"},
      {"blink.hex com2 57600 baud", {}, "", "blink.hex com2 57600 baud"},
      {"--verify blink.hex com2", with([](Settings& s) { s.verify = true; }), "",
       " blink.hex com2"},
      {"--read out.hex com2 --range=8000-87FF", with([](Settings& s) { s.range = "8000-87FF"; }),
       "--read", "out.hex com2 "},
      {"--read --range=0000-00FF out.hex", with([](Settings& s) { s.range = "0000-00FF"; }),
       "--read", " out.hex"},
      {"blink.hex --pack=64 --verify", with([](Settings& s) {
         s.packLimit = 64;
         s.verify = true;
       }),
       "", "blink.hex  "},
      {"blink.hex --pack=0128", with([](Settings& s) { s.packLimit = 128; }), "", "blink.hex "},
      {"--no-pack blink.hex", with([](Settings& s) { s.noPack = true; }), "", " blink.hex"},
      {"blink.hex --ports=com1,/dev/ttyUSB0 --repeat --json --log=runs.log", with([](Settings& s) {
         s.ports = "com1,/dev/ttyUSB0";
         s.repeat = true;
         s.json = true;
         s.logFile = "runs.log";
       }),
       "", "blink.hex    "},
      {"--info --repeat=20", with([](Settings& s) {
         s.repeat = true;
         s.repeatBoards = 20;
       }),
       "--info", ""},
      {"blink.hex --serial=7ff0:4:Little --serial-file=sn.txt --serial-start=000100",
       with([](Settings& s) {
         s.serial = "7ff0:4:Little";
         s.serialFile = "sn.txt";
         s.serialStart = "000100";
       }),
       "", "blink.hex   "},
      {"", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    testing::CapturedConsole out;
    NoBreak noBreak;
    Console console(out, noBreak);
    Settings settings;
    const JobChoice choice = readOptions(argumentsOf(c.tail), settings, console);
    EXPECT_EQ(choice.job == nullptr ? std::string() : std::string(choice.job->option), c.job);
    EXPECT_EQ(joinWords(choice.words), c.words);
    EXPECT_EQ(settings.verify, c.stored.verify);
    EXPECT_EQ(settings.noHandshake, c.stored.noHandshake);
    EXPECT_EQ(settings.enterSequence, c.stored.enterSequence);
    EXPECT_EQ(settings.leaveSequence, c.stored.leaveSequence);
    EXPECT_EQ(settings.boardName, c.stored.boardName);
    EXPECT_EQ(settings.range, c.stored.range);
    EXPECT_EQ(settings.packLimit, c.stored.packLimit);
    EXPECT_EQ(settings.noPack, c.stored.noPack);
    EXPECT_EQ(settings.ports, c.stored.ports);
    EXPECT_EQ(settings.repeat, c.stored.repeat);
    EXPECT_EQ(settings.repeatBoards, c.stored.repeatBoards);
    EXPECT_EQ(settings.serial, c.stored.serial);
    EXPECT_EQ(settings.serialFile, c.stored.serialFile);
    EXPECT_EQ(settings.serialStart, c.stored.serialStart);
    EXPECT_EQ(settings.json, c.stored.json);
    EXPECT_EQ(settings.logFile, c.stored.logFile);
    EXPECT_EQ(out.text(), "");
  }
}

// Taken out before the keyword searches: the letters of a value are no
// port, chip or number.
TEST(Options, AnOptionsValueTakesNoPartInTheKeywordSearches) {
  TempDir dir;
  dir.write("blink.hex", ":00000001FF\r\n");
  PosixFileSystem files(dir.path().string());
  testing::CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  Settings settings;
  const JobChoice choice =
      readOptions(argumentsOf("blink.hex --board=T89C51-com3-19200 to com2 at --enter=9mhz 11 MHz"),
                  settings, console);
  const Settings s = interpretCommandLine(choice.words, files, console, settings);
  EXPECT_EQ(s.portName, "com2");
  EXPECT_EQ(s.chipIndex, 0);
  EXPECT_EQ(s.baudRate, 9600);
  EXPECT_EQ(s.crystalMhz, 11);
  EXPECT_EQ(s.boardName, "T89C51-com3-19200");
  EXPECT_EQ(s.enterSequence, "9mhz");
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace romsend
