// The exit status says what failed, whatever step it showed in: a script
// or a Makefile tells a wrong command line from a missing file, a port that
// cannot be used, a silent chip, a chip that refused and a chip that holds
// other bytes. Each case: a command line, a chip, the last lines the user
// reads and the status.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "download_fixture.h"
#include "hex_image.h"
#include "hexfile/integrity_pass.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::DeviceTap;
using testing::Download;

const std::string words = "com2 at 57600 baud at 11.0592Mhz";

struct StatusCase {
  const char* name;
  std::string command;
  sim::LoaderConfig chip;
  // Changes the files or the line before the run; the tap, if it sets one,
  // stands between the program and the chip.
  std::function<void(Download&, std::unique_ptr<DeviceTap>&)> arrange;
  std::string lastLines;
  int exitStatus;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, FollowsWhatFailed) {
  const StatusCase& c = GetParam();
  Download d(c.chip);
  std::unique_ptr<DeviceTap> tap;
  if (c.arrange) c.arrange(d, tap);
  if (tap) d.device = tap.get();
  const auto result = d.command(c.command);
  EXPECT_TRUE(result.transcript.ends_with(c.lastLines)) << result.transcript;
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.transcript;
}

void nothing(Download&, std::unique_ptr<DeviceTap>&) {}

// A chip ready to run its program, changed by `change`.
sim::LoaderConfig chipWith(const std::function<void(sim::LoaderConfig&)>& change) {
  sim::LoaderConfig config = Download::ready();
  change(config);
  return config;
}
const sim::LoaderConfig ready = Download::ready();

const StatusCase statusCases[] = {
    {"Success", "MYFILE.HEX " + words, ready, nothing,
     "Reading Boot...Reading Status...Download successfully completed\n", exitSuccess},
    // 1: the chip refused or failed.
    {"ByteNeverPrograms", "MYFILE.HEX " + words,
     chipWith([](sim::LoaderConfig& c) { c.faults.replyR = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; }),
     nothing,
     "Coms retry limit exceeded, exiting\n"
     "The chip would not program those bytes: the flash there was not erased, or\n"
     "the chip is worn or protected. romsend --erase-all erases it whole.\n",
     exitFailure},
    {"StatusByteDoesNotTake", "MYFILE.HEX " + words, chipWith([](sim::LoaderConfig& c) {
       c.status = sim::kDefaultStatus;
       c.faults.statusStuck = true;
     }),
     nothing,
     "The boot vector and status byte did not read back FC and 00:\n"
     "after reset the chip may not start the new program.\n",
     exitFailure},
    {"SecurityBitsForbidTheWrite", "MYFILE.HEX " + words + " T89C51RD2",
     chipWith([](sim::LoaderConfig& c) {
       c.chip = sim::ChipKind::t89c51rd2;
       c.securityBits = sim::kSecurityWriteInhibit;
     }),
     nothing, "Only a full erase clears them: romsend --erase-all erases the whole chip.\n",
     exitFailure},
    // 2: the command line is wrong.
    {"UnknownOption", "MYFILE.HEX " + words + " -x", ready, nothing,
     "Unknown option -x: romsend --help lists the options\n", exitBadCommandLine},
    {"RateNotOnTheList", "MYFILE.HEX com2 at 56000 baud", ready, nothing,
     "Error 64 at pgm-ctr: 102\nThe port cannot be set to 56000 baud.\n"
     "The rates: 75 110 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200.\n",
     exitBadCommandLine},
    {"BadRange", "--read OUT.HEX " + words + " --range=0-FF", ready, nothing,
     "Give --range=SSSS-EEEE: the first and the last address, from 0000 to FFFF.\n",
     exitBadCommandLine},
    {"BadLineSequence", "MYFILE.HEX " + words + " --enter=dtr,x", ready, nothing,
     "or a pause in milliseconds, 0 to 60000 (100 after a line step by default).\n",
     exitBadCommandLine},
    // 3: a file is missing, refused or in the way.
    {"NoSuchFile", "NOSUCH.HEX " + words, ready, nothing,
     "Can't find .HEX file\nNo file matches NOSUCH.HEX in the current folder.\n"
     "HEX files there: MYFILE.HEX\n",
     exitFileFault},
    {"RefusedFile", "BAD.HEX " + words, ready,
     [](Download& d, std::unique_ptr<DeviceTap>&) { d.dir.write("BAD.HEX", ":0100000012EE\n"); },
     "Integrity checking .HEX file...\n\nBad .HEX file checksum on line  1 \n"
     "BAD.HEX:1:12: the checksum is EE, the record needs ED\n",
     exitFileFault},
    {"FileLargerThanAnyHexFile", "BIG.HEX " + words, ready,
     [](Download& d, std::unique_ptr<DeviceTap>&) {
       d.dir.write("BIG.HEX", std::string(largestHexFileBytes + 1, '\n'));
     },
     "Opening file...\n"
     "BIG.HEX is 16777217 bytes: more than 16 MB, far more than any HEX file for these\n"
     "chips. Is it the right file?\n",
     exitFileFault},
    {"ReadIntoAFileThatExists", "--read MYFILE.HEX " + words, ready, nothing,
     "MYFILE.HEX exists already: --read writes only a new file\n", exitFileFault},
    // 4: the port cannot be opened or used, or went away.
    {"NoSuchPort", "MYFILE.HEX /dev/ttyUSB9", ready,
     [](Download& d, std::unique_ptr<DeviceTap>&) {
       d.target.setOpenResult(DeviceOpenStatus::noSuchDevice);
     },
     "Error 68 at pgm-ctr: 102\n"
     "There is no serial port /dev/ttyUSB9.\n"
     "This machine has no serial port romsend can see: is the adapter plugged in?\n",
     exitPortFault},
    {"PortGoneMidDownload", "MYFILE.HEX " + words, ready,
     [](Download& d, std::unique_ptr<DeviceTap>&) { d.target.unplugAfterRecord(4); },
     "vector and status byte are not yet set.\n", exitPortFault},
    {"HandshakeLinesOff", "MYFILE.HEX " + words, ready,
     [](Download& d, std::unique_ptr<DeviceTap>&) {
       d.target.setModemStatus({false, false});
     },
     "  or, for a three-wire cable (TxD, RxD and ground only), give --no-handshake\n",
     exitPortFault},
    // 5: the chip never answered.
    {"SilentChip", "MYFILE.HEX " + words,
     chipWith([](sim::LoaderConfig& c) { c.faults.silent = true; }), nothing,
     "- It is on another port than com2: romsend --list-ports lists them.\n", exitChipSilent},
    {"EraseNeverAnswered", "--erase-all " + words, ready,
     [](Download& d, std::unique_ptr<DeviceTap>& tap) {
       tap = std::make_unique<DeviceTap>(d.target);
       auto erasing = std::make_shared<bool>(false);
       tap->onWrite = [erasing](std::string_view bytes) {
         if (bytes == ":0100000307F5\r") *erasing = true;
       };
       tap->onReceived = [erasing](std::vector<ReceivedByte>& bytes, std::size_t first) {
         if (*erasing) bytes.resize(first);
       };
     },
     "No answer to the full erase within 30 seconds: the chip may still be erasing.\n",
     exitChipSilent},
    // 6: the chip holds other bytes than the file.
    {"CompareFindsADifference", "--compare MYFILE.HEX " + words, ready, nothing,
     "0007: chip FF, file B0\n", exitDifference},
    {"VerifyFindsADifference", "MYFILE.HEX " + words + " --verify",
     chipWith([](sim::LoaderConfig& c) { c.faults.programNothing = true; }), nothing,
     "Boot vector, status byte and security bits were left as they were.\n", exitDifference},
    // 128 + the signal.
    {"Interrupted", "MYFILE.HEX " + words, ready,
     [](Download& d, std::unique_ptr<DeviceTap>&) { d.breakKey.requestAt(d.clock, 20ms, 2); }, "",
     exitSignalBase + 2},
};

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus, ::testing::ValuesIn(statusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace romsend
