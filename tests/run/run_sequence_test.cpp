// Whole runs that end before the serial conversation: the usage screen, the
// version, and the exit statuses a script sees.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/system_names.h"
#include "run/run.h"
#include "scripted_serial_device.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::AbsentSerialDevice;
using testing::runWith;
using testing::TempDir;

TEST(RunSequence, EmptyAndBlankTailsShowTheUsageScreenAlone) {
  TempDir dir;
  for (const char* tail : {"", "   "}) {
    AbsentSerialDevice serial;
    const auto result = runWith(tail, dir.path(), serial);
    EXPECT_EQ(result.exitStatus, exitSuccess) << '"' << tail << '"';
    EXPECT_EQ(result.transcript.substr(0, 73), std::string(72, '-') + "\n") << tail;
    EXPECT_EQ(std::count(result.transcript.begin(), result.transcript.end(), '\n'), 11) << tail;
  }
}

TEST(RunSequence, HelpIsTheUsageScreenAndTheOptions) {
  // The ports as the system names them.
  const std::string pcPorts(portNaming().pcPorts);
  const std::string otherPort(portNaming().otherExample);
  TempDir dir;
  AbsentSerialDevice serial;
  const auto usage = runWith("", dir.path(), serial).transcript;
  for (const char* tail : {"-h", "--help"}) {
    const auto result = runWith(tail, dir.path(), serial);
    EXPECT_EQ(result.exitStatus, exitSuccess) << tail;
    EXPECT_EQ(
        result.transcript,
        usage +
            "Options, before the other words:\n"
            "  --info [words]          ask the chip: ids, boot vector, status, security bits\n"
            "  --erase-all [words]     erase the whole chip, security bits included\n"
            "  --check FILE [words]    check a .HEX file for the chip, without a port\n"
            "  --compare FILE [words]  compare the chip's flash with a .HEX file\n"
            "  --read FILE [words]     read the flash out into a new .HEX file\n"
            "  --list-ports            list this machine's serial ports\n"
            "  --settings [words]      the settings in force and where each comes from\n"
            "  --version               the program's name and version\n"
            "Options anywhere among the words:\n"
            "  --port=P                the port: com1 to com4, or a device named outright\n"
            "  --baud=N                the rate in baud, as N baud sets it (default 9600)\n"
            "  --crystal=MHZ           the crystal in MHz, as NMHz sets it (default 22)\n"
            "  --chip=NAME             the chip: P89C51RD+ or T89C51RD2 (default P89C51RD+)\n"
            "  --secure                set security bit 2 after the download, as secure does\n"
            "  --verify                after a download, read the flash back and compare\n"
            "  --no-verify             no reading back (undoes verify = yes)\n"
            "  --no-handshake          never wait for CTS and DSR (a three-wire cable)\n"
            "  --handshake             wait for CTS and DSR (undoes handshake = no)\n"
            "  --enter=SEQ             steps of DTR and RTS after the open: rts,dtr,100,-dtr\n"
            "  --leave=SEQ             steps of DTR and RTS before the port closes\n"
            "  --board=NAME            a board's DTR and RTS wiring to RST and PSEN, or none\n"
            "  --range=SSSS-EEEE       with --read: the addresses to read, e.g. 0000-1FFF\n"
            "  --pack=N                join the file's bytes into records of up to N (1-128)\n"
            "  --no-pack               send the file's own records (the P89C51RD+'s default)\n"
            "  --ports=P1,P2,...       the job on each of these ports at once, a board each\n"
            "  --repeat[=N]            a board after another, until N succeeded or Ctrl+C\n"
            "  --serial=ADDR:BYTES:FORM\n"
            "                          a number a board at ADDR: BYTES of big, little, ascii\n"
            "  --serial-file=FILE      the next serial number (default romsend-serial.txt)\n"
            "  --serial-start=N        make the serial number file, starting at N\n"
            "  --json                  results as JSON lines; the transcript to stderr\n"
            "  --log=FILE              add each board's result to FILE, one JSON line a board\n"
            "  --config=FILE           the settings from FILE instead of a romsend.cfg\n"
            "  --no-config             read no settings file\n"
            "Words, in any order after the file:\n"
            "  myfile.hex              the HEX file, always first; .hex added if no \".\"\n"
            "  com1 ... com4           the port " +
            pcPorts + " (default com1)\n" + paddedTo("  " + otherPort, 26) +
            std::string(portNaming().otherAbout) + "\n" +
            "  57600 baud              the rate: a number right before baud (default 9600)\n"
            "  11.0592MHz              the crystal: a number right before MHz (default 22)\n"
            "  any other number        refused: 57600 alone, 11.0592, 11059200Hz\n"
            "  T89C51RD2               the chip, or P89C51RD+ (default P89C51RD+)\n"
            "  secure                  set security bit 2 after the download (default off)\n" +
            std::string(manualPointer()) + "\n")
        << tail;
  }
}

TEST(RunSequence, VersionIsOneLine) {
  TempDir dir;
  AbsentSerialDevice serial;
  const auto result = runWith("--version", dir.path(), serial);
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(result.transcript, "romsend 1.02\n");
}

// Users of every other tool add --help to the line they had.
TEST(RunSequence, AHelpWordAnywhereAmongTheWordsShowsTheHelp) {
  TempDir dir;
  dir.write("blink.hex", ":0100000012ED\n:00000001FF\n");
  AbsentSerialDevice serial;
  const auto help = runWith("--help", dir.path(), serial).transcript;
  for (const char* tail : {"-h com2", "blink.hex --help", "blink.hex to com2 at 57600 baud -h",
                           "--info --help", "--read out.hex -h", "blink.hex --bogus --help",
                           "nosuch.hex --help", "blink.hex 57600 -h"}) {
    SCOPED_TRACE(tail);
    const auto result = runWith(tail, dir.path(), serial);
    EXPECT_EQ(result.exitStatus, exitSuccess);
    EXPECT_EQ(result.transcript, help);
  }
  EXPECT_EQ(serial.opens(), 0);
}

TEST(RunSequence, AFileThatVanishesBeforeItIsOpenedGivesError53) {
  // The search finds the file; it is gone by the time it is opened.
  class VanishingFiles final : public FileSystem {
   public:
    SearchResult findFirst(const std::string&) override {
      return {SearchStatus::found, "GONE.HEX"};
    }
    OpenStatus openForReading(const std::string&, std::unique_ptr<ByteReader>&) override {
      return OpenStatus::notFound;
    }
  } files;
  testing::CapturedConsole console;
  NoBreak noBreak;
  VirtualClock clock;
  AbsentSerialDevice serial;
  RunEnvironment environment{console, noBreak, files, clock, serial};
  EXPECT_EQ(runRomsend({"gone.hex"}, environment), exitFileFault);
  EXPECT_EQ(console.text(),
            "\nRomsend GONE.HEX to com1 at 9600 baud for P89C51RD+ at 22 Mhz\n"
            "Opening file...\nError 53 at pgm-ctr: 101\n"
            "GONE.HEX was found, and gone when it was opened.\n"
            "Is a build still writing it? Run romsend again once the file is there.\n");
}

}  // namespace
}  // namespace romsend

namespace romsend {
namespace {

class FixedPorts final : public PortLister {
 public:
  explicit FixedPorts(std::optional<std::vector<SerialPortInfo>> ports) : ports_(ports) {}
  std::optional<std::vector<SerialPortInfo>> listPorts() override { return ports_; }

 private:
  std::optional<std::vector<SerialPortInfo>> ports_;
};

SerialPortInfo port(const char* path) {
  SerialPortInfo info;
  info.path = path;
  return info;
}

TEST(ListPorts, OneLineAPortAndNothingElseOpened) {
  struct Case {
    const char* name;
    std::optional<std::vector<SerialPortInfo>> ports;
    int exitStatus;
    std::string transcript;
  };
  // How each port's line reads is the listing's own business (its tests).
  const Case cases[] = {
      {"two ports", std::vector<SerialPortInfo>{port("/dev/ttyS0"), port("/dev/ttyS1")},
       exitSuccess, "/dev/ttyS0\n/dev/ttyS1\n"},
      {"no ports", std::vector<SerialPortInfo>{}, exitSuccess, "No serial ports found\n"},
      // A listing that failed is no machine without ports.
      {"listing failed", std::nullopt, exitFailure,
       "\nError 57 at pgm-ctr: 104\nThe machine's serial ports could not be listed.\n"
       "Name the port itself instead, as the system names it (" +
           std::string(portNaming().otherExample) + ").\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    VirtualClock clock;
    testing::ScriptedSerialDevice device(clock);
    FixedPorts ports(c.ports);
    const auto result = runWith("--list-ports", dir.path(), device, clock, nullptr, &ports);
    EXPECT_EQ(result.transcript, c.transcript) << c.name;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
    EXPECT_EQ(device.openCount(), 0) << c.name;
  }
}

}  // namespace
}  // namespace romsend
