// What a user reads when a run fails: every error the program can raise,
// reported with its number and place and then in plain words that name the
// port or file it failed on; and the advice after the retry limit.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "download_fixture.h"
#include "platform/system_names.h"
#include "run/error_advice.h"
#include "run/run.h"
#include "scripted_serial_device.h"

namespace romsend {
namespace {

using testing::Download;

// The real file system, with one of its answers turned into a failure.
class FaultyFiles final : public FileSystem {
 public:
  explicit FaultyFiles(const std::filesystem::path& directory) : real_(directory.string()) {}
  std::optional<SearchStatus> search;
  std::optional<OpenStatus> open;
  std::optional<CreateStatus> create;

  SearchResult findFirst(const std::string& searchName) override {
    if (search) return {*search, {}};
    return real_.findFirst(searchName);
  }
  OpenStatus openForReading(const std::string& path, std::unique_ptr<ByteReader>& reader) override {
    return open ? *open : real_.openForReading(path, reader);
  }
  bool exists(const std::string& path) override { return real_.exists(path); }
  CreateStatus createNew(const std::string& path, std::unique_ptr<ByteWriter>& writer) override {
    return create ? *create : real_.createNew(path, writer);
  }
  CreateStatus renameNew(const std::string& from, const std::string& to) override {
    return real_.renameNew(from, to);
  }
  void remove(const std::string& path) override { real_.remove(path); }

 private:
  PosixFileSystem real_;
};

struct ErrorCase {
  const char* name;
  int number;
  Subject subject;
  std::string command;
  std::function<void(Download&, FaultyFiles&, testing::FailingPorts&)> arrange;
  std::string report;  // from the report's own line to the end
  int exitStatus;
};

class EveryError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EveryError, IsReportedAndThenSaidInPlainWords) {
  const auto& k = GetParam();
  Download d;
  FaultyFiles files(d.dir.path());
  testing::FailingPorts ports;
  k.arrange(d, files, ports);
  testing::CapturedConsole console;
  RunEnvironment environment{console, d.breakKey, files, d.clock,
                             d.device ? *d.device : d.target, ports};
  const int status = runRomsend(testing::argumentsOf(k.command), environment);
  EXPECT_EQ(status, k.exitStatus);
  const std::string& transcript = console.text();
  const auto report = transcript.find("Error " + std::to_string(k.number) + " at pgm-ctr: ");
  ASSERT_NE(report, std::string::npos) << transcript;
  EXPECT_EQ(transcript.substr(report), k.report) << transcript;
}

const ErrorCase errorCases[] = {
    {"CrystalTooHigh", err::overflow, Subject::commandLine, "MYFILE.HEX at 300 MHz",
     [](Download&, FaultyFiles&, testing::FailingPorts&) {},
     "Error 6 at pgm-ctr: 204\n"
     "A number on the command line is too large for its setting:\n"
     "the crystal goes in one byte, 1 to 255 MHz; romsend --help lists the rates.\n",
     exitBadCommandLine},
    {"LineTooLong", err::subscriptOutOfRange, Subject::hexFile, "LONG.HEX com2",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.dir.write("LONG.HEX", ":" + std::string(268, '0') + "\n");
     },
     "Error 9 at pgm-ctr: 302\n"
     "A line of LONG.HEX is longer than a record romsend can send (128 data bytes),\n"
     "or an address in it is not hexadecimal: rebuild the file with shorter records.\n"
     "LONG.HEX:1:268: more than 133 digit pairs: a record holds at most 128 data bytes\n",
     exitFileFault},
    {"HandshakeDropped", err::deviceTimeout, Subject::port, "MYFILE.HEX com2 at 57600 baud",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.target.setModemStatusAfterRecord(3, {false, true});
     },
     "Error 24 at pgm-ctr: 406\n"
     "CTS or DSR of com2 went off while a record was being sent.\n"
     "Check the cable; one with only TX, RX and ground needs --no-handshake.\n",
     exitPortFault},
    {"FileGone", err::fileNotFound, Subject::hexFile, "MYFILE.HEX com2",
     [](Download&, FaultyFiles& f, testing::FailingPorts&) { f.open = OpenStatus::notFound; },
     "Error 53 at pgm-ctr: 101\n"
     "MYFILE.HEX was found, and gone when it was opened.\n"
     "Is a build still writing it? Run romsend again once the file is there.\n",
     exitFileFault},
    {"PortGone", err::deviceIoError, Subject::port, "MYFILE.HEX /dev/ttyUSB0 at 57600 baud",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) { d.target.unplugAfterRecord(3); },
     "Error 57 at pgm-ctr: 503\n"
     "The serial port /dev/ttyUSB0 went away or failed while in use (adapter\n"
     "unplugged?).\n"
     "Plug it in again and download again: block 0 is erased; nothing is programmed\n"
     "yet.\n",
     exitPortFault},
    {"PortGoneDuringRead", err::deviceIoError, Subject::port,
     "--read OUT.HEX /dev/ttyUSB0 at 57600 baud",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) { d.target.unplugAfterRecord(2); },
     "Error 57 at pgm-ctr: 418\n"
     "The serial port /dev/ttyUSB0 went away or failed while in use (adapter\n"
     "unplugged?).\n"
     "Plug it in again and start over: nothing was written to the chip.\n",
     exitPortFault},
    {"FileUnreadable", err::deviceIoError, Subject::hexFile, "MYFILE.HEX com2",
     [](Download&, FaultyFiles& f, testing::FailingPorts&) { f.open = OpenStatus::failed; },
     "Error 57 at pgm-ctr: 101\n"
     "MYFILE.HEX could not be read: it is no regular file, or the disk failed.\n"
     "Name a HEX file that can be read; a FIFO or a device is not one.\n",
     exitFileFault},
    {"NewFileUnwritable", err::deviceIoError, Subject::newFile, "--read out.hex com2",
     [](Download&, FaultyFiles& f, testing::FailingPorts&) { f.create = CreateStatus::failed; },
     "Error 57 at pgm-ctr: 106\n"
     "out.hex could not be written: is the disk full?\n"
     "Nothing was left behind; free some space or write the file elsewhere.\n",
     exitFileFault},
    {"PortsNotListed", err::deviceIoError, Subject::portList, "--list-ports",
     [](Download&, FaultyFiles&, testing::FailingPorts& p) { p.fail = true; },
     "Error 57 at pgm-ctr: 104\n"
     "The machine's serial ports could not be listed.\n"
     "Name the port itself instead, as the system names it (" +
         std::string(portNaming().otherExample) + ").\n",
     exitFailure},
    {"FileOfBlanks", err::inputPastEnd, Subject::hexFile, "BLANK.HEX com2",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) { d.dir.write("BLANK.HEX", "   "); },
     "Error 62 at pgm-ctr: 301\n"
     "BLANK.HEX holds nothing but blanks: no record at all.\n"
     "Rebuild it, or name the HEX file that your build writes.\n"
     "BLANK.HEX:1:1: only blanks from here to the end of the file\n",
     exitFileFault},
    {"RateNotListed", err::badPortText, Subject::port, "MYFILE.HEX com2 at 56000 baud",
     [](Download&, FaultyFiles&, testing::FailingPorts&) {},
     "Error 64 at pgm-ctr: 102\n"
     "The port cannot be set to 56000 baud.\n"
     "The rates: 75 110 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200.\n",
     exitBadCommandLine},
    {"NoSuchPort", err::deviceUnavailable, Subject::port, "MYFILE.HEX /dev/ttyUSB9",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.target.setOpenResult(DeviceOpenStatus::noSuchDevice);
     },
     "Error 68 at pgm-ctr: 102\n"
     "There is no serial port /dev/ttyUSB9.\n"
     "This machine has no serial port romsend can see: is the adapter plugged in?\n",
     exitPortFault},
    {"PortHeld", err::deviceUnavailable, Subject::portHeld, "MYFILE.HEX /dev/ttyUSB0",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.target.setOpenResult(DeviceOpenStatus::heldByAnother);
     },
     "Error 68 at pgm-ctr: 102\n"
     "The serial port /dev/ttyUSB0 is held by another program.\n"
     "Close it there (a terminal program, another romsend), then run romsend again.\n",
     exitPortFault},
    {"PortInUseOrForbidden", err::deviceUnavailable, Subject::portRefused,
     "MYFILE.HEX /dev/ttyUSB3",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.target.setOpenResult(DeviceOpenStatus::inUseOrForbidden);
     },
     "Error 68 at pgm-ctr: 102\n"
     "/dev/ttyUSB3 is in use by another program, or not open to you: Windows gives one\n"
     "answer for both.\n"
     "Close any program that may hold it (a terminal, another romsend); try again.\n",
     exitPortFault},
    {"Flood", err::bufferOverflow, Subject::port, "MYFILE.HEX com2 at 57600 baud",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.target.addFlood(std::chrono::milliseconds(50), 100000, '#');
     },
     "Error 69 at pgm-ctr: 501\n"
     "com2 sent more than romsend could take while it waited for one answer.\n"
     "Something floods the line: reset the chip into its boot loader, check the rate.\n",
     exitFailure},
    {"PortForbidden", err::permissionDenied, Subject::port, "MYFILE.HEX /dev/ttyS4",
     [](Download& d, FaultyFiles&, testing::FailingPorts&) {
       d.target.setOpenResult(DeviceOpenStatus::permissionDenied);
     },
     "Error 70 at pgm-ctr: 102\n"
     "You may not open the serial port /dev/ttyS4.\n"
     "Join its group, e.g. sudo usermod -aG dialout $USER, then log in again.\n",
     exitPortFault},
    {"FileForbiddenInAFolder", err::permissionDenied, Subject::hexFile, "fw/MYFILE.HEX com2",
     [](Download& d, FaultyFiles& f, testing::FailingPorts&) {
       d.dir.write("fw/MYFILE.HEX", testing::smallHex);
       f.open = OpenStatus::permissionDenied;
     },
     "Error 70 at pgm-ctr: 101\n"
     "You may not read fw/MYFILE.HEX.\n"
     "Check its permissions (ls -l), or copy the file somewhere you may read it.\n",
     exitFileFault},
    {"FileForbidden", err::permissionDenied, Subject::hexFile, "MYFILE.HEX com2",
     [](Download&, FaultyFiles& f, testing::FailingPorts&) {
       f.open = OpenStatus::permissionDenied;
     },
     "Error 70 at pgm-ctr: 101\n"
     "You may not read MYFILE.HEX.\n"
     "Check its permissions (ls -l), or copy the file somewhere you may read it.\n",
     exitFileFault},
    {"FolderForbidden", err::permissionDenied, Subject::folder, "fw/blink.hex com2",
     [](Download&, FaultyFiles& f, testing::FailingPorts&) {
       f.search = SearchStatus::permissionDenied;
     },
     "Error 70 at pgm-ctr: 202\n"
     "You may not read the folder fw/.\n"
     "Check its permissions, or name a HEX file in another folder.\n",
     exitFileFault},
    {"NewFileForbidden", err::permissionDenied, Subject::newFile, "--read /etc/out.hex com2",
     [](Download&, FaultyFiles& f, testing::FailingPorts&) {
       f.create = CreateStatus::permissionDenied;
     },
     "Error 70 at pgm-ctr: 106\n"
     "You may not write /etc/out.hex into its folder.\n"
     "Give --read a name in a folder of your own.\n",
     exitFileFault},
    {"NoSuchFolder", err::pathNotFound, Subject::folder, "missing/blink.hex com2",
     [](Download&, FaultyFiles&, testing::FailingPorts&) {},
     "Error 76 at pgm-ctr: 201\n"
     "There is no folder missing/.\n"
     "Check the folder part of the HEX file's name.\n",
     exitFileFault},
    {"NoFolderForNewFile", err::pathNotFound, Subject::newFile, "--read missing/out.hex com2",
     [](Download&, FaultyFiles&, testing::FailingPorts&) {},
     "Error 76 at pgm-ctr: 106\n"
     "There is no folder to write missing/out.hex into.\n"
     "Check the name, or create the folder first.\n",
     exitFileFault},
};

INSTANTIATE_TEST_SUITE_P(Table, EveryError, ::testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EveryError, EveryRowOfTheAdviceTableHasItsCase) {
  std::set<std::tuple<int, Subject, int>> tested;
  for (const auto& k : errorCases) tested.insert({k.number, k.subject, k.exitStatus});
  for (const ErrorKind& kind : knownErrors()) {
    EXPECT_TRUE(tested.contains({kind.number, kind.subject, kind.exitStatus}))
        << "error " << kind.number << " has no case with exit status " << kind.exitStatus;
  }
}

// A port that cannot be opened, by the cause the system gave, with what it
// told beyond that: the ports there are, the program holding it, the group.
TEST(PortRefusals, SayWhichCauseAndWhatTheSystemTold) {
  class Ports final : public PortLister {
   public:
    explicit Ports(std::optional<std::vector<SerialPortInfo>> listed)
        : listed_(std::move(listed)) {}
    std::optional<std::vector<SerialPortInfo>> listPorts() override { return listed_; }

   private:
    std::optional<std::vector<SerialPortInfo>> listed_;
  };
  std::vector<SerialPortInfo> two(2);
  two[0].path = "/dev/ttyS0";
  two[1].path = "/dev/ttyUSB1";
  std::vector<SerialPortInfo> ten(10);
  for (std::size_t i = 0; i < ten.size(); ++i) ten[i].path = "/dev/ttyS" + std::to_string(i);
  struct Case {
    DeviceOpenStatus status;
    std::string detail;
    std::optional<std::vector<SerialPortInfo>> ports;
    std::string report;
  };
  const Case cases[] = {
      {DeviceOpenStatus::noSuchDevice, "", two,
       "Error 68 at pgm-ctr: 102\nThere is no serial port /dev/ttyUSB0.\n"
       "The ports this machine has: /dev/ttyS0, /dev/ttyUSB1.\n"},
      {DeviceOpenStatus::noSuchDevice, "", ten,
       "Error 68 at pgm-ctr: 102\nThere is no serial port /dev/ttyUSB0.\n"
       "The ports this machine has: /dev/ttyS0, /dev/ttyS1, /dev/ttyS2, /dev/ttyS3,\n"
       "/dev/ttyS4, /dev/ttyS5, /dev/ttyS6, /dev/ttyS7 and 2 more.\n"},
      {DeviceOpenStatus::noSuchDevice, "", std::nullopt,
       "Error 68 at pgm-ctr: 102\nThere is no serial port /dev/ttyUSB0.\n"
       "romsend --list-ports lists the ports.\n"},
      {DeviceOpenStatus::heldByAnother, "minicom (process 4242)", two,
       "Error 68 at pgm-ctr: 102\n"
       "The serial port /dev/ttyUSB0 is held by minicom (process 4242).\n"
       "Close it there (a terminal program, another romsend), then run romsend again.\n"},
      {DeviceOpenStatus::permissionDenied, "dialout", two,
       "Error 70 at pgm-ctr: 102\nYou may not open the serial port /dev/ttyUSB0.\n"
       "Join its group dialout: sudo usermod -aG dialout $USER, then log in again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    Download d;
    testing::ScriptedSerialDevice device(d.clock);
    device.setOpenStatus(c.status, c.detail);
    Ports ports(c.ports);
    const auto result = testing::runWith("MYFILE.HEX /dev/ttyUSB0 at 57600 baud", d.dir.path(),
                                         device, d.clock, nullptr, &ports);
    EXPECT_EQ(result.transcript,
              "\nRomsend MYFILE.HEX to /dev/ttyUSB0 at 57600 baud for P89C51RD+ at 22 Mhz\n"
              "Opening file...Opening /dev/ttyUSB0: 57600,N,8,1..._\n" +
                  c.report);
    EXPECT_EQ(result.exitStatus, exitPortFault);
  }
}

TEST(RetryLimit, ARecordThatWouldNeverProgramSaysWhatThatMeans) {
  // The flash holds 00 where the file writes and no erase reaches it: every
  // answer to that line is "R".
  auto config = Download::ready();
  config.faults.replyR = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Download d(config);
  const auto result = d.run();
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with(
      "Byte would not program on .HEX file line  1 \n"
      "\n"
      "Coms retry limit exceeded, exiting\n"
      "The chip would not program those bytes: the flash there was not erased, or\n"
      "the chip is worn or protected. romsend --erase-all erases it whole.\n"))
      << result.transcript;
}

TEST(RetryLimit, APingNeverAnsweredNamesTheUsualCausesAndThePort) {
  sim::LoaderConfig config;
  config.faults.silent = true;
  Download d(config);
  const auto result = d.run("/dev/ttyUSB0 at 57600 baud");
  EXPECT_TRUE(result.transcript.ends_with("\nComs retry limit exceeded, exiting\n" +
                                          testing::unansweredPingAdvice("/dev/ttyUSB0")))
      << result.transcript;
}

}  // namespace
}  // namespace romsend
