// The Windows serial device against a stand-in driver: the names of the
// ports, the line settings, the modem lines, the driver's error report, the
// waits, an adapter pulled out, and whole downloads into the simulated chip.

#include "platform/windows/win32_serial_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../isp/download_fixture.h"
#include "fake_comm_driver.h"
#include "scripted_serial_device.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::FakeCommDriver;
using testing::ScriptedSerialDevice;

// The device with its stand-in driver, on a virtual clock.
struct Port {
  explicit Port(SerialDevice* farEnd = nullptr, HANDLE breakEvent = nullptr)
      : device(std::make_unique<FakeCommDriver>(clock, farEnd, script, record), breakEvent) {}
  explicit Port(Clock& clockOfTheFarEnd, SerialDevice& farEnd)
      : device(std::make_unique<FakeCommDriver>(clockOfTheFarEnd, &farEnd, script, record)) {}

  VirtualClock clock;
  FakeCommDriver::Script script;
  FakeCommDriver::Record record;
  Win32SerialDevice device;
};

std::vector<ReceivedByte> takeAll(SerialDevice& device) {
  std::vector<ReceivedByte> taken;
  device.takeReceived(taken, SIZE_MAX);
  return taken;
}

TEST(Win32SerialDevice, OpensTheDeviceThePortNameStandsFor) {
  struct Case {
    const char* portName;
    const wchar_t* devicePath;  // null: no device, nothing opened
  };
  const Case cases[] = {
      {"com1", L"\\\\.\\COM1"},
      {"COM4", L"\\\\.\\COM4"},
      {"com12", L"\\\\.\\COM12"},
      {"Com5", L"\\\\.\\COM5"},
      {"\\\\.\\CNCA0", L"\\\\.\\CNCA0"},
      {"/dev/ttyUSB0", nullptr},
      {"lpt1", nullptr},
      {"com", nullptr},
      {"com1x", nullptr},
  };
  for (const Case& c : cases) {
    Port port;
    const DeviceOpenStatus status = port.device.open(c.portName, 9600);
    if (c.devicePath == nullptr) {
      EXPECT_EQ(status, DeviceOpenStatus::noSuchDevice) << c.portName;
      EXPECT_EQ(port.record.opens, 0) << c.portName;
    } else {
      EXPECT_EQ(status, DeviceOpenStatus::ok) << c.portName;
      EXPECT_EQ(port.record.openedPath, c.devicePath) << c.portName;
    }
  }
}

TEST(Win32SerialDevice, TheLineIsRawEightBitsNoParityOneStopNoFlowControl) {
  Port port;
  ASSERT_EQ(port.device.open("com3", 57600), DeviceOpenStatus::ok);
  ASSERT_FALSE(port.record.states.empty());
  const DCB& line = port.record.states.front();
  EXPECT_EQ(line.BaudRate, 57600u);
  EXPECT_EQ(line.ByteSize, 8);
  EXPECT_EQ(line.Parity, NOPARITY);
  EXPECT_EQ(line.StopBits, ONESTOPBIT);
  EXPECT_TRUE(line.fBinary);
  EXPECT_FALSE(line.fParity);
  EXPECT_FALSE(line.fOutxCtsFlow);  // the port the last program left in handshake mode
  EXPECT_FALSE(line.fOutxDsrFlow);
  EXPECT_FALSE(line.fDsrSensitivity);
  EXPECT_FALSE(line.fOutX);
  EXPECT_FALSE(line.fInX);
  EXPECT_FALSE(line.fNull);
  EXPECT_FALSE(line.fErrorChar);
  EXPECT_FALSE(line.fAbortOnError);
  EXPECT_EQ(line.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  // Reads end 1 ms after the last character, and never wait longer than
  // the device's longest wait.
  ASSERT_FALSE(port.record.timeouts.empty());
  const COMMTIMEOUTS& timeouts = port.record.timeouts.front();
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 1u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_LE(timeouts.ReadTotalTimeoutConstant, Win32SerialDevice::longestWaitMillis);
  // What came before the open is dropped.
  ASSERT_EQ(port.record.purges.size(), 1u);
  EXPECT_NE(port.record.purges[0] & PURGE_RXCLEAR, 0u);
}

TEST(Win32SerialDevice, ARateOffTheListOrOneTheDriverDoesNotHoldIsRefused) {
  Port offTheList;
  EXPECT_EQ(offTheList.device.open("com1", 12345), DeviceOpenStatus::rateNotSupported);
  EXPECT_EQ(offTheList.record.opens, 0);

  Port refused;
  refused.script.rateHeld = CBR_9600;
  EXPECT_EQ(refused.device.open("com1", 57600), DeviceOpenStatus::rateNotSupported);
  // The earlier settings are back, and the port is closed again.
  ASSERT_GE(refused.record.states.size(), 2u);
  EXPECT_TRUE(refused.record.states.back().fOutxCtsFlow);
  EXPECT_EQ(refused.record.closes, 1);
}

TEST(Win32SerialDevice, APortThatIsMissingOrNoSerialPortIsNoSuchDeviceAndOneHeldIsInUse) {
  struct Case {
    const char* what;
    DWORD openError;
    bool serialPort;
    DeviceOpenStatus status;
  };
  const Case cases[] = {
      {"missing", ERROR_FILE_NOT_FOUND, true, DeviceOpenStatus::noSuchDevice},
      // What Windows says when another program has the port open, and when
      // it is not ours to open: one answer for both.
      {"held by another program", ERROR_ACCESS_DENIED, true, DeviceOpenStatus::inUseOrForbidden},
      {"held, as some drivers say it", ERROR_SHARING_VIOLATION, true,
       DeviceOpenStatus::inUseOrForbidden},
      {"a device that is no serial port", ERROR_SUCCESS, false, DeviceOpenStatus::noSuchDevice},
  };
  for (const Case& c : cases) {
    Port port;
    port.script.openError = c.openError;
    port.script.serialPort = c.serialPort;
    EXPECT_EQ(port.device.open("com2", 9600), c.status) << c.what;
    EXPECT_EQ(port.device.openRefusalDetail(), "") << c.what;
    EXPECT_EQ(port.record.opens, port.record.closes) << c.what;
  }
}

TEST(Win32SerialDevice, ASecondRomsendOnTheSamePortIsRefusedUntilTheFirstClosesIt) {
  Port first;
  Port second;
  ASSERT_EQ(first.device.open("com7", 9600), DeviceOpenStatus::ok);
  EXPECT_EQ(second.device.open("COM7", 9600), DeviceOpenStatus::heldByAnother);
  EXPECT_EQ(second.device.openRefusalDetail(), "another romsend");
  EXPECT_EQ(second.record.opens, 0);  // refused before the port is touched
  Port other;
  EXPECT_EQ(other.device.open("com8", 9600), DeviceOpenStatus::ok);
  first.device.close();
  EXPECT_EQ(second.device.open("com7", 9600), DeviceOpenStatus::ok);
}

TEST(Win32SerialDevice, CtsAndDsrComeFromTheModemStatus) {
  struct Case {
    const char* what;
    std::optional<DWORD> lines;
    DWORD error;
    ModemStatus expected;
  };
  const Case cases[] = {
      {"both on", MS_CTS_ON | MS_DSR_ON, ERROR_SUCCESS, {true, true}},
      {"CTS only", MS_CTS_ON | MS_RING_ON, ERROR_SUCCESS, {true, false}},
      {"DSR only", MS_DSR_ON | MS_RLSD_ON, ERROR_SUCCESS, {false, true}},
      {"both off", 0, ERROR_SUCCESS, {false, false}},
      // A pseudo-terminal under Wine, a virtual port: no lines to hold
      // the target back.
      {"no modem-control lines", std::nullopt, ERROR_NOT_SUPPORTED, {true, true}},
      {"no such function", std::nullopt, ERROR_INVALID_FUNCTION, {true, true}},
  };
  for (const Case& c : cases) {
    Port port;
    port.script.modemLines = c.lines;
    port.script.modemError = c.error;
    ASSERT_EQ(port.device.open("com1", 9600), DeviceOpenStatus::ok);
    const ModemStatus status = port.device.modemStatus();
    EXPECT_EQ(status.cts, c.expected.cts) << c.what;
    EXPECT_EQ(status.dsr, c.expected.dsr) << c.what;
    EXPECT_FALSE(port.device.lost()) << c.what;
  }
}

TEST(Win32SerialDevice, TheDriversLineErrorsArriveAsDamagedCharacters) {
  struct Case {
    DWORD errors;
    ReceiveFlag flag;
  };
  const Case cases[] = {{CE_FRAME, ReceiveFlag::framing},
                        {CE_RXPARITY, ReceiveFlag::framing},
                        {CE_OVERRUN, ReceiveFlag::overrun},
                        {CE_RXOVER, ReceiveFlag::overrun},
                        {CE_BREAK, ReceiveFlag::breakCondition}};
  for (const Case& c : cases) {
    Port port;
    ASSERT_EQ(port.device.open("com1", 9600), DeviceOpenStatus::ok);
    port.script.lineErrors = c.errors;
    const std::vector<ReceivedByte> taken = takeAll(port.device);
    ASSERT_EQ(taken.size(), 1u) << c.errors;
    EXPECT_EQ(taken[0].flag, c.flag) << c.errors;
    EXPECT_TRUE(takeAll(port.device).empty()) << "reported once";
  }
}

TEST(Win32SerialDevice, AFramingErrorOnTheLineEndsTheReadWithErrorFiftySeven) {
  VirtualClock clock;
  ScriptedSerialDevice chip(clock);
  Port port(clock, chip);
  SerialPort serial(port.device, clock);
  serial.openPort("com1: 9600,N,8,1", 1);
  chip.deliver("ab");
  chip.damageAt(clock.now(), ReceiveFlag::framing);
  try {
    serial.readChars(3, 2);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::deviceIoError);
  }
}

TEST(Win32SerialDevice, AWaitEndsWhenACharacterComesAndLooksAgainAtLeastEveryTenthSecond) {
  VirtualClock clock;
  ScriptedSerialDevice chip(clock);
  Port port(clock, chip);
  ASSERT_EQ(port.device.open("com1", 9600), DeviceOpenStatus::ok);
  chip.deliverAt(clock.now() + 337ms, "x");
  const Clock::Duration deadline = clock.now() + 5s;
  std::vector<ReceivedByte> taken;
  int waits = 0;
  while (taken.empty() && clock.now() < deadline) {
    const Clock::Duration before = clock.now();
    port.device.waitForInput(clock, deadline);
    EXPECT_LE(clock.now() - before, 100ms);
    port.device.takeReceived(taken, SIZE_MAX);
    ++waits;
  }
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].value, 'x');
  EXPECT_EQ(clock.now(), 337ms);  // no later than it came
  EXPECT_EQ(waits, 4);
}

TEST(Win32SerialDevice, AWaitShorterThanATenthSecondIsTheReadsOwnTimeOut) {
  Port port;
  ASSERT_EQ(port.device.open("com1", 115200), DeviceOpenStatus::ok);
  port.device.waitForInput(port.clock, port.clock.now() + 2300us);
  ASSERT_FALSE(port.record.readWaits.empty());
  EXPECT_EQ(port.record.readWaits.back(), 3ms);  // rounded up: it never ends short and spins
  EXPECT_EQ(port.clock.now(), 3ms);
}

TEST(Win32SerialDevice, ABreakRequestEndsAWaitAtOnce) {
  const HANDLE breakEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  Port port(nullptr, breakEvent);
  ASSERT_EQ(port.device.open("com1", 9600), DeviceOpenStatus::ok);
  port.device.waitForInput(port.clock, port.clock.now() + 10s);
  EXPECT_EQ(port.clock.now(), Clock::Duration::zero());
  CloseHandle(breakEvent);
}

TEST(Win32SerialDevice, APortThatStopsAnsweringIsLost) {
  // What drivers say once their adapter is pulled out, and Wine once the
  // other end of its pseudo-terminal hangs up.
  for (const DWORD error :
       {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_BAD_COMMAND}, DWORD{ERROR_GEN_FAILURE},
        DWORD{ERROR_DEVICE_REMOVED}, DWORD{ERROR_NOT_READY}, DWORD{ERROR_BROKEN_PIPE}}) {
    Port port;
    ASSERT_EQ(port.device.open("com1", 9600), DeviceOpenStatus::ok);
    EXPECT_FALSE(port.device.lost());
    port.script.goneAt = 250ms;
    port.script.goneError = error;
    port.device.waitForInput(port.clock, 5s);
    port.device.waitForInput(port.clock, 5s);
    port.device.waitForInput(port.clock, 5s);
    EXPECT_TRUE(port.device.lost()) << error;
    EXPECT_LE(port.clock.now(), 300ms) << error;
    EXPECT_FALSE(port.device.write("x")) << error;
    // Nothing more is waited for on it: the service's own wait takes over.
    port.device.waitForInput(port.clock, 7s);
    EXPECT_EQ(port.clock.now(), 7s) << error;
  }
}

TEST(Win32SerialDevice, CloseDropsTheLinesAndPutsTheEarlierSettingsBack) {
  Port port;
  ASSERT_EQ(port.device.open("com1", 19200), DeviceOpenStatus::ok);
  port.device.setModemLines(true, true);
  port.device.close();
  ASSERT_GE(port.record.escapes.size(), 2u);
  const std::vector<DWORD> last(port.record.escapes.end() - 2, port.record.escapes.end());
  EXPECT_EQ(last, (std::vector<DWORD>{CLRDTR, CLRRTS}));
  const DCB& restored = port.record.states.back();
  EXPECT_EQ(restored.BaudRate, static_cast<DWORD>(CBR_9600));
  EXPECT_TRUE(restored.fOutxCtsFlow);
  // The lines stay low: restored as they were, they would rise again.
  EXPECT_EQ(restored.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(restored.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  EXPECT_EQ(port.record.timeouts.back().ReadTotalTimeoutConstant, 500u);
  EXPECT_EQ(port.record.closes, 1);
  Port again;
  EXPECT_EQ(again.device.open("com1", 9600), DeviceOpenStatus::ok) << "the port is free again";
}

TEST(Win32SerialDevice, ADownloadIntoTheSimulatedChipPutsEachRecordOutInOneWrite) {
  testing::Download download;
  Port port(download.clock, download.target);
  download.device = &port.device;
  const auto result = download.run();
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(result.transcript.substr(0, testing::openingLines.size()), testing::openingLines);
  testing::expectFlashHolds(download.target, testing::smallHex);
  EXPECT_EQ(download.linesSent(), testing::smallHexOnTheLine);
  for (const std::string& write : port.record.writes) {
    EXPECT_TRUE(write == "U" || (write.front() == ':' && write.back() == '\r')) << write;
  }
}

TEST(Win32SerialDevice, AnAdapterPulledOutMidDownloadIsErrorFiftySeven) {
  testing::Download download;
  download.target.unplugAfterRecord(4);
  Port port(download.clock, download.target);
  download.device = &port.device;
  const auto result = download.run();
  EXPECT_EQ(result.exitStatus, exitPortFault);
  EXPECT_NE(result.transcript.find("Error 57 at pgm-ctr: "), std::string::npos)
      << result.transcript;
  EXPECT_EQ(result.transcript.find("timeout"), std::string::npos) << result.transcript;
}

}  // namespace
}  // namespace romsend
