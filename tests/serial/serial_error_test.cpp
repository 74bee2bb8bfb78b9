// The serial error handler and the fatal report: what the user sees when the
// port cannot be opened, when a read or a write fails, and where the handler
// is (not) in force.

#include "serial/serial_error.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_serial_device.h"
#include "serial_fixture.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::AbsentSerialDevice;
using testing::runWith;
using testing::ScriptedSerialDevice;
using testing::SerialRunTest;
using testing::TempDir;

constexpr Place here = 555;

const std::string timeoutLines =
    "There was a timeout on the serial port -\n"
    "  check that the target is properly connected,\n"
    "  (especially check that the handshake lines are at their\n"
    "   proper levels or are looped back CTS--RTS, DTR--DSR--DCD)\n";
// Behind them while the port awaits CTS or DSR.
const std::string threeWireLine =
    "  or, for a three-wire cable (TxD, RxD and ground only), give --no-handshake\n";

// Whole runs that end at the opening of the port.
class PortOpenRun : public ::testing::Test {
 protected:
  PortOpenRun() { dir.write("x.hex", ":00000001FF\r\n"); }

  TempDir dir;
  VirtualClock clock;
  ScriptedSerialDevice device{clock};
};

TEST_F(PortOpenRun, HandshakeLinesHeldOffGiveTheTimeoutLines) {
  for (const ModemStatus lines : {ModemStatus{false, true}, ModemStatus{true, false}}) {
    VirtualClock fresh;
    ScriptedSerialDevice target(fresh);
    target.setModemStatus(lines);
    const auto result = runWith("x.hex", dir.path(), target, fresh);
    EXPECT_EQ(result.exitStatus, exitPortFault);
    // "_" ends the opening line at column 43; the first time-out line does
    // not fit behind it, so the console starts it on a line of its own.
    EXPECT_EQ(result.transcript,
              "\nRomsend x.hex to com1 at 9600 baud for P89C51RD+ at 22 Mhz\n"
              "Opening file...Opening com1: 9600,N,8,1..._\n" +
                  timeoutLines + threeWireLine);
    EXPECT_EQ(target.writtenText(), "");  // nothing was sent
    EXPECT_FALSE(target.isOpen());
    EXPECT_EQ(fresh.now(), tickStart(21));
  }
}

TEST_F(PortOpenRun, ARateOutsideTheListIsMarkedAndReportedAsError64) {
  const auto result = runWith("x.hex at 1000 baud", dir.path(), device, clock);
  EXPECT_EQ(result.exitStatus, exitBadCommandLine);
  EXPECT_EQ(result.transcript,
            "\nRomsend x.hex to com1 at 1000 baud for P89C51RD+ at 22 Mhz\n"
            "Opening file...Opening com1: 1000,N,8,1..._\n"
            "Error 64 at pgm-ctr: 102\n"
            "The port cannot be set to 1000 baud.\n"
            "The rates: 75 110 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200.\n");
  EXPECT_EQ(device.openCount(), 0);
}

TEST_F(PortOpenRun, AMissingPortIsMarkedAndReportedAsError68) {
  AbsentSerialDevice absent;
  const auto result = runWith("x.hex", dir.path(), absent, clock);
  EXPECT_EQ(result.exitStatus, exitPortFault);
  EXPECT_EQ(result.transcript,
            "\nRomsend x.hex to com1 at 9600 baud for P89C51RD+ at 22 Mhz\n"
            "Opening file...Opening com1: 9600,N,8,1..._\n"
            "Error 68 at pgm-ctr: 102\n"
            "There is no serial port com1.\n"
            "This machine has no serial port romsend can see: is the adapter plugged in?\n");
}

TEST_F(PortOpenRun, APortWithoutPermissionIsReportedAsError70) {
  device.setOpenStatus(DeviceOpenStatus::permissionDenied);
  const auto result = runWith("x.hex /dev/ttyUSB0", dir.path(), device, clock);
  EXPECT_EQ(result.exitStatus, exitPortFault);
  EXPECT_EQ(device.openedPort(), "/dev/ttyUSB0");
  EXPECT_NE(result.transcript.find("Opening file...Opening /dev/ttyUSB0: 9600,N,8,1..._\n"
                                   "Error 70 at pgm-ctr: 102\n"),
            std::string::npos)
      << result.transcript;
}

TEST_F(PortOpenRun, TheHandlerIsOutOfForceOnceThePortIsOpen) {
  // Open, then the conversation; whatever it does, the port is closed at the end.
  const auto result = runWith("x.hex", dir.path(), device, clock);
  EXPECT_NE(result.transcript.find("Opening com1: 9600,N,8,1...Integrity"), std::string::npos)
      << result.transcript;
  EXPECT_EQ(device.openCount(), 1);
  EXPECT_FALSE(device.isOpen());
}

class SerialErrorTest : public SerialRunTest {};

TEST_F(SerialErrorTest, TheHandlerIsInForceOnlyInsideItsSpan) {
  EXPECT_FALSE(run.serialErrorHandler.inForce);
  withSerialErrorHandler(run, [&] { EXPECT_TRUE(run.serialErrorHandler.inForce); });
  EXPECT_FALSE(run.serialErrorHandler.inForce);
  EXPECT_FALSE(run.serialErrorHandler.handling);
}

TEST_F(SerialErrorTest, IoErrorsRunTheOperationAgainAsOftenAsTheyHappen) {
  run.console.printText("Sending autobaud ping...");
  int calls = 0;
  withSerialErrorHandler(run, [&] {
    EXPECT_FALSE(run.serialErrorHandler.handling);
    if (++calls <= 5) raise(err::deviceIoError, here);
  });
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(transcript(), "Sending autobaud ping..._____");
  EXPECT_FALSE(run.serialErrorHandler.inForce);
}

TEST_F(SerialErrorTest, AnIoErrorFromAPortThatHasGoneAwayIsNotReadAgain) {
  openPort();
  run.console.printText("Reading Boot...");
  device.loseAt(clock.now());
  int reads = 0;
  EXPECT_EQ(runToEnd([&] {
              withSerialErrorHandler(run, [&] {
                ++reads;
                run.port.readChars(18, here, clock.now() + std::chrono::seconds(3));
              });
            }),
            exitPortFault);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(transcript(), "Reading Boot..._\nError 57 at pgm-ctr: 555\nThe serial port com1 went away or failed while in use (adapter unplugged?).\n"
            "Plug it in again and start over: the chip may be partly programmed.\n");
}

TEST_F(SerialErrorTest, OtherErrorsAreMarkedAndPassedOnUnchanged) {
  for (int number : {err::badPortText, err::deviceUnavailable, err::bufferOverflow,
                     err::permissionDenied, err::fileNotFound}) {
    console.clear();
    try {
      withSerialErrorHandler(run, [&] { raise(number, here); });
      ADD_FAILURE() << number;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, number);
      EXPECT_EQ(error.place, here);
    }
    EXPECT_EQ(transcript(), "_") << number;
    EXPECT_FALSE(run.serialErrorHandler.inForce);
  }
}

TEST_F(SerialErrorTest, ATimeoutInsideASpanPrintsTheLinesClosesEverythingAndEndsTheRun) {
  openPort();
  run.console.printText("Opening com1: 9600,N,8,1...");
  EXPECT_EQ(
      runToEnd([&] { withSerialErrorHandler(run, [&] { raise(err::deviceTimeout, here); }); }),
      exitPortFault);
  EXPECT_EQ(transcript(), "Opening com1: 9600,N,8,1..._" + timeoutLines + threeWireLine);
  EXPECT_FALSE(run.port.isOpen());
  EXPECT_FALSE(device.isOpen());
}

// With neither CTS nor DSR awaited, a time-out is no cable's fault.
TEST_F(SerialErrorTest, ATimeoutWithoutHandshakeLinesGivesTheFourLinesAlone) {
  run.port.setLineUse({true, true, false, false});
  openPort();
  run.console.printText("Reading Boot...");
  EXPECT_EQ(
      runToEnd([&] { withSerialErrorHandler(run, [&] { raise(err::deviceTimeout, here); }); }),
      exitPortFault);
  EXPECT_EQ(transcript(), "Reading Boot..._" + timeoutLines);
}

TEST_F(SerialErrorTest, AWriteTimeoutGivesTheFatalReportWithoutAMark) {
  openPort();
  run.console.printText("Programming....");
  device.setModemStatus({false, false}, clock.now());
  EXPECT_EQ(runToEnd([&] { run.port.writeLine(":00000001FF", here); }), exitPortFault);
  EXPECT_EQ(transcript(),
            "Programming....\nError 24 at pgm-ctr: 555\n"
            "CTS or DSR of com1 went off while a record was being sent.\n"
            "Check the cable; one with only TX, RX and ground needs --no-handshake.\n");
  EXPECT_EQ(device.writtenText(), "");
}

TEST_F(SerialErrorTest, AReceiveErrorOutsideASpanGoesStraightToTheFatalReport) {
  openPort();
  device.damageAt(clock.now());
  device.deliver("U");
  EXPECT_EQ(runToEnd([&] { run.port.readChars(1, here); }), exitPortFault);
  EXPECT_EQ(transcript(), "\nError 57 at pgm-ctr: 555\nThe serial port com1 went away or failed while in use (adapter unplugged?).\n"
            "Plug it in again and start over: the chip may be partly programmed.\n");
}

TEST_F(SerialErrorTest, TheFatalReportEndsTheLineFirstSoAFreshLineGivesABlankLine) {
  EXPECT_EQ(runToEnd([&] { fatalErrorReport(run.console, RunError(24, 517), run.settings); }), exitFailure);
  EXPECT_EQ(transcript(), "\nError 24 at pgm-ctr: 517");
  console.clear();
  run.console.printText("Erasing block 0...");
  EXPECT_EQ(runToEnd([&] { fatalErrorReport(run.console, RunError(6, 403), run.settings); }), exitFailure);
  EXPECT_EQ(transcript(), "Erasing block 0...\nError 6 at pgm-ctr: 403");
}

}  // namespace
}  // namespace romsend
