// The serial port service over the scripted device: the port text, the
// device's answers to the open, the handshake lines, writing, and the
// receive buffer with its pending errors.

#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pass_through_device.h"
#include "scripted_serial_device.h"
#include "serial_fixture.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::insideTick;
using testing::ScriptedSerialDevice;

constexpr Place here = 555;

class SerialPortTest : public ::testing::Test {
 protected:
  // The error number openPort raises, or 0 when it opened.
  int openError(std::string_view text) {
    try {
      port.openPort(text, here);
      return 0;
    } catch (const RunError& error) {
      EXPECT_EQ(error.place, here);
      return error.number;
    }
  }
  int readError(std::size_t n, std::optional<Clock::Duration> deadline = std::nullopt) {
    try {
      lastRead = port.readChars(n, here, deadline);
      return 0;
    } catch (const RunError& error) {
      EXPECT_EQ(error.place, here);
      return error.number;
    }
  }

  VirtualClock clock;
  ScriptedSerialDevice device{clock};
  SerialPort port{device, clock};
  std::string lastRead;
};

TEST_F(SerialPortTest, PortTextNamesThePortAndARateOfTheList) {
  struct Case {
    const char* text;
    const char* port;  // what the device is asked to open; null: error 64
    unsigned baud;
  };
  const Case cases[] = {
      {"com1: 9600,N,8,1", "com1", 9600},
      {"com4: 115200,N,8,1", "com4", 115200},
      {"com2: 75,N,8,1", "com2", 75},
      {"/dev/ttyUSB0: 57600,N,8,1", "/dev/ttyUSB0", 57600},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0: 19200,N,8,1",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 19200},
      {"com1: 1000,N,8,1", nullptr, 0},
      {"com1: 9600.5,N,8,1", nullptr, 0},
      {"com1: 230400,N,8,1", nullptr, 0},
      {"com1: 1.2E+07,N,8,1", nullptr, 0},
      {"com1:9600,N,8,1", nullptr, 0},
      {"com1: 9600,E,8,1", nullptr, 0},
      {"com1: 9600,N,8,1 ", nullptr, 0},
      {": 9600,N,8,1", nullptr, 0},
      {"com1 9600,N,8,1", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    ScriptedSerialDevice fresh(clock);
    SerialPort freshPort(fresh, clock);
    try {
      freshPort.openPort(c.text, here);
      ASSERT_NE(c.port, nullptr) << c.text;
      EXPECT_EQ(fresh.openedPort(), c.port);
      EXPECT_EQ(fresh.openedBaud(), c.baud);
      EXPECT_TRUE(freshPort.isOpen());
    } catch (const RunError& error) {
      EXPECT_EQ(c.port, nullptr) << c.text;
      EXPECT_EQ(error.number, err::badPortText) << c.text;
      EXPECT_EQ(fresh.openCount(), 0) << c.text;  // the device is not touched
    }
  }
}

TEST_F(SerialPortTest, EveryRateOfTheListOpens) {
  for (unsigned rate : supportedBaudRates) {
    ScriptedSerialDevice fresh(clock);
    SerialPort freshPort(fresh, clock);
    freshPort.openPort("com1:" + formatNumber(static_cast<float>(rate)) + ",N,8,1", here);
    EXPECT_EQ(fresh.openedBaud(), rate);
  }
}

TEST_F(SerialPortTest, DeviceRefusalsBecomeTheirErrors) {
  const std::pair<DeviceOpenStatus, int> cases[] = {
      {DeviceOpenStatus::noSuchDevice, err::deviceUnavailable},
      {DeviceOpenStatus::permissionDenied, err::permissionDenied},
      {DeviceOpenStatus::rateNotSupported, err::badPortText},
  };
  for (const auto& [status, number] : cases) {
    device.setOpenStatus(status);
    EXPECT_EQ(openError("com1: 9600,N,8,1"), number);
    EXPECT_FALSE(port.isOpen());
  }
}

TEST_F(SerialPortTest, OpenRaisesDtrAndRtsAndCloseDropsThem) {
  ASSERT_EQ(openError("com1: 9600,N,8,1"), 0);
  EXPECT_TRUE(device.dtr());
  EXPECT_TRUE(device.rts());
  EXPECT_EQ(clock.now(), 0ns);  // the lines were on: no wait
  port.closePort();
  EXPECT_FALSE(device.dtr());
  EXPECT_FALSE(device.rts());
  EXPECT_FALSE(device.isOpen());
  port.closePort();
  EXPECT_EQ(device.closeCount(), 1);
}

TEST_F(SerialPortTest, HandshakeLinesOffAtOpenTimeOutAfter21TicksAndLeaveThePortClosed) {
  for (const ModemStatus lines : {ModemStatus{false, true}, ModemStatus{true, false}}) {
    VirtualClock fresh;
    ScriptedSerialDevice target(fresh);
    SerialPort freshPort(target, fresh);
    target.setModemStatus(lines);
    try {
      freshPort.openPort("com1: 9600,N,8,1", here);
      ADD_FAILURE() << "opened with CTS " << lines.cts << " DSR " << lines.dsr;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, err::deviceTimeout);
      EXPECT_EQ(error.place, here);
    }
    EXPECT_EQ(fresh.now(), tickStart(21));
    EXPECT_FALSE(freshPort.isOpen());
    EXPECT_FALSE(target.isOpen());
    EXPECT_FALSE(target.dtr());
  }
}

TEST_F(SerialPortTest, HandshakeLinesThatComeOnInTimeLetTheOpenGoOn) {
  device.setModemStatus({false, false});
  device.setModemStatus({true, true}, insideTick(20));
  ASSERT_EQ(openError("com1: 9600,N,8,1"), 0);
  EXPECT_EQ(clock.now(), tickStart(21));
  EXPECT_TRUE(port.isOpen());
}

// A three-wire cable, or a board whose lines a sequence drives: the lines
// left out are neither raised nor looked at.
TEST(SerialPortLineUse, OnlyTheAwaitedLinesAreLookedAtAndOnlyTheRaisedOnesRaised) {
  struct Case {
    const char* name;
    LineUse use;
    ModemStatus lines;
    bool opens;  // at once; otherwise error 24 after 21 ticks
  };
  // LineUse: raise DTR, raise RTS, await DSR, await CTS; ModemStatus: CTS, DSR.
  const Case cases[] = {
      {"no handshake, lines off", {true, true, false, false}, {false, false}, true},
      {"CTS alone awaited, DSR off", {true, false, false, true}, {true, false}, true},
      {"CTS alone awaited, CTS off", {true, false, false, true}, {false, true}, false},
      {"DSR alone awaited, CTS off", {false, true, true, false}, {false, true}, true},
      {"DSR alone awaited, DSR off", {false, true, true, false}, {true, false}, false},
      {"neither raised, both awaited", {false, false, true, true}, {true, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ScriptedSerialDevice device(clock);
    device.setModemStatus(c.lines);
    SerialPort port(device, clock);
    port.setLineUse(c.use);
    try {
      port.openPort("com1: 9600,N,8,1", here);
      EXPECT_TRUE(c.opens);
      EXPECT_EQ(clock.now(), 0ns);
      EXPECT_EQ(device.dtr(), c.use.raiseDtr);
      EXPECT_EQ(device.rts(), c.use.raiseRts);
      port.writeLine(":00000001FF", here);
      EXPECT_EQ(device.writtenText(), ":00000001FF\r");
    } catch (const RunError& error) {
      EXPECT_FALSE(c.opens);
      EXPECT_EQ(error.number, err::deviceTimeout);
      EXPECT_EQ(clock.now(), tickStart(21));
    }
  }
}

TEST_F(SerialPortTest, ASequenceSetsOneLineAStepAndPausesAfterEachOnTheClock) {
  port.setLineUse({false, false, false, false});
  port.openPort("com1: 9600,N,8,1", here);
  clock.sleepUntil(7ms);
  LineSequence steps;
  ASSERT_FALSE(parseLineSequence("rts,dtr,100,-dtr,50,rts,0,-rts,20", steps));
  port.playLines(steps);
  EXPECT_EQ(clock.now(), 7ms + 100ms + 100ms + 50ms + 0ms + 20ms);
  port.closePort();
  using Change = ScriptedSerialDevice::LineChange;
  EXPECT_EQ(device.lineChanges(), (std::vector<Change>{
                                      {0ms, false, false},    // the open raises neither
                                      {7ms, false, true},     // rts
                                      {107ms, true, true},    // dtr
                                      {207ms, false, true},   // -dtr
                                      {257ms, false, true},   // rts, already raised
                                      {257ms, false, false},  // -rts
                                      {277ms, false, false},  // the close drops both
                                  }));
}

TEST(SerialPortBreak, ABreakEndsASequenceWithinASliceAndSetsNoFurtherLine) {
  VirtualClock clock;
  ScriptedSerialDevice device(clock);
  testing::ManualBreak breakKey;
  SerialPort port(device, clock, breakKey);
  port.openPort("com1: 9600,N,8,1", here);
  breakKey.requestAt(clock, 250ms, 2);
  LineSequence steps;
  ASSERT_FALSE(parseLineSequence("-dtr,1000,dtr", steps));
  try {
    port.playLines(steps);
    ADD_FAILURE() << "the sequence went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitStatus, exitSignalBase + 2);
  }
  EXPECT_EQ(clock.now(), 300ms);
  ASSERT_EQ(device.lineChanges().size(), 2u);
  EXPECT_FALSE(device.lineChanges().back().dtr);
}

TEST_F(SerialPortTest, WriteLineSendsTheTextAndACarriageReturnAlone) {
  port.openPort("com1: 9600,N,8,1", here);
  port.writeLine(":0100000002FD", here);
  port.writeText("U", here);
  EXPECT_EQ(device.writtenText(), ":0100000002FD\rU");
}

TEST_F(SerialPortTest, ARecordGoesOutInOneWriteOnceTheHandshakeLinesAreOn) {
  port.openPort("com1: 9600,N,8,1", here);
  clock.sleepUntil(insideTick(3));
  std::vector<std::string> writes;
  // CTS goes off as soon as the first record is out.
  device.setResponder([&](ScriptedSerialDevice& d, std::string_view bytes) {
    writes.emplace_back(bytes);
    d.setModemStatus({false, true}, clock.now());
  });
  port.writeLine(":00000001FF", here);
  EXPECT_EQ(writes, (std::vector<std::string>{":00000001FF\r"}));
  try {
    port.writeLine(":0100000002FD", here);
    FAIL() << "wrote with CTS off";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::deviceTimeout);
    EXPECT_EQ(error.place, here);
  }
  EXPECT_EQ(device.writtenText(), ":00000001FF\r");  // nothing of the second record
  EXPECT_EQ(clock.now(), tickStart(3 + 21));
}

TEST(SerialPortLost, ADeviceThatGoesAwayIsAnIoErrorAtTheNextOperation) {
  // What came before the device went away is still read; then the next
  // operation fails at once, with no handshake wait and no reply wait.
  using Operation = std::function<void(SerialPort&, Clock&)>;
  const std::pair<const char*, Operation> operations[] = {
      {"write", [](SerialPort& p, Clock&) { p.writeLine(":00000001FF", here); }},
      {"wait for input",
       [](SerialPort& p, Clock& c) {
         EXPECT_EQ(p.readChars(2, here), "AB");
         p.waitForInput(c.now() + 1s, here);
       }},
      {"read", [](SerialPort& p, Clock& c) { p.readChars(3, here, c.now() + 1s); }},
  };
  for (const auto& [name, operation] : operations) {
    VirtualClock clock;
    ScriptedSerialDevice device(clock);
    SerialPort port(device, clock);
    port.openPort("com1: 9600,N,8,1", here);
    device.deliver("AB");
    device.loseAt(clock.now());
    EXPECT_TRUE(port.lost()) << name;
    try {
      operation(port, clock);
      ADD_FAILURE() << name << " went on";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, err::deviceIoError) << name;
      EXPECT_EQ(error.place, here) << name;
    }
    EXPECT_EQ(clock.now(), 0ns) << name;
    EXPECT_EQ(device.writtenText(), "") << name;
  }
}

TEST_F(SerialPortTest, AFailingDeviceWriteIsAnIoError) {
  port.openPort("com1: 9600,N,8,1", here);
  device.failWritesFrom(2);
  try {
    port.writeLine("ABC", here);
    FAIL();
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::deviceIoError);
    EXPECT_EQ(error.place, here);
  }
  EXPECT_EQ(device.writtenText(), "AB");
}

TEST_F(SerialPortTest, TheBufferStartsEmptyAndReadsComeInOrderOfArrival) {
  port.openPort("com1: 9600,N,8,1", here);
  EXPECT_TRUE(port.receiveBufferEmpty());
  device.deliverAt(tickStart(2), "AB");
  device.deliverAt(tickStart(5), "CD");
  EXPECT_TRUE(port.receiveBufferEmpty());  // never waits
  EXPECT_EQ(clock.now(), 0ns);
  ASSERT_EQ(readError(3), 0);  // waits for what has not come yet
  EXPECT_EQ(lastRead, "ABC");
  EXPECT_EQ(clock.now(), tickStart(5));
  EXPECT_FALSE(port.receiveBufferEmpty());
  ASSERT_EQ(readError(1), 0);
  EXPECT_EQ(lastRead, "D");
  EXPECT_TRUE(port.receiveBufferEmpty());
}

TEST_F(SerialPortTest, AReadWithADeadlineTimesOutAtIt) {
  port.openPort("com1: 9600,N,8,1", here);
  device.deliverAt(tickStart(1), "AB");
  EXPECT_EQ(readError(3, tickStart(10)), err::deviceTimeout);
  EXPECT_EQ(clock.now(), tickStart(10));
  EXPECT_TRUE(port.receiveBufferEmpty());  // what it had taken is lost
}

TEST_F(SerialPortTest, EveryKindOfDamagedCharacterIsDiscardedAndReportedOnceAsAnIoError) {
  for (ReceiveFlag flag :
       {ReceiveFlag::framing, ReceiveFlag::overrun, ReceiveFlag::breakCondition}) {
    VirtualClock fresh;
    ScriptedSerialDevice target(fresh);
    SerialPort freshPort(target, fresh);
    freshPort.openPort("com1: 9600,N,8,1", here);
    target.deliver("A");
    target.damageAt(fresh.now(), flag);
    target.deliver("B");
    EXPECT_FALSE(freshPort.receiveBufferEmpty());
    try {
      freshPort.readChars(1, here);
      ADD_FAILURE() << "no error for flag " << static_cast<int>(flag);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, err::deviceIoError);
    }
    // Reported at once: nothing was taken, and the damaged one is gone.
    EXPECT_EQ(freshPort.readChars(2, here), "AB");
    EXPECT_TRUE(freshPort.receiveBufferEmpty());
  }
}

TEST_F(SerialPortTest, AnErrorWhileAReadWaitsLosesWhatItHadTaken) {
  port.openPort("com1: 9600,N,8,1", here);
  device.deliverAt(tickStart(1), "ABC");
  device.damageAt(tickStart(2));
  device.deliverAt(tickStart(3), "DEF");
  EXPECT_EQ(readError(5), err::deviceIoError);
  EXPECT_EQ(clock.now(), tickStart(2));
  ASSERT_EQ(readError(3), 0);
  EXPECT_EQ(lastRead, "DEF");
}

TEST_F(SerialPortTest, TheBufferTakesWhatFitsAndTheRestWaitsWithTheDevice) {
  // However late the program reads, nothing is lost: what does not fit the
  // 256 characters stays with the device (the driver's buffer) until taken.
  port.openPort("com1: 9600,N,8,1", here);
  std::string many;
  for (int i = 0; i < 700; ++i) many.push_back(static_cast<char>('a' + i % 26));
  device.deliver(many);
  EXPECT_FALSE(port.receiveBufferEmpty());
  EXPECT_EQ(device.undelivered(), 700u - SerialPort::receiveBufferSize);
  ASSERT_EQ(readError(700), 0);
  EXPECT_EQ(lastRead, many);
  EXPECT_TRUE(port.receiveBufferEmpty());
}

// A device that hands over everything it has, whatever it was asked for.
class GreedyDevice final : public testing::PassThroughDevice {
 public:
  using PassThroughDevice::PassThroughDevice;
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t) override {
    inner().takeReceived(into, SIZE_MAX);
  }
};

TEST_F(SerialPortTest, MoreThanTheBufferFromADeviceThatIgnoresTheLimitIsAnOverflowReportedFirst) {
  GreedyDevice greedy(device);
  SerialPort greedyPort(greedy, clock);
  greedyPort.openPort("com1: 9600,N,8,1", here);
  const std::string full(256, 'a');
  device.deliver(full + "zy");
  device.damageAt(clock.now());  // an I/O error behind it does not hide it
  try {
    greedyPort.readChars(1, here);
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::bufferOverflow);
  }
  EXPECT_EQ(greedyPort.readChars(256, here), full);  // the 256 are still there
  EXPECT_TRUE(greedyPort.receiveBufferEmpty());
}

TEST_F(SerialPortTest, ReopeningStartsWithAnEmptyBufferAndNoPendingError) {
  port.openPort("com1: 9600,N,8,1", here);
  device.deliver("AB");
  device.damageAt(clock.now());
  EXPECT_FALSE(port.receiveBufferEmpty());
  port.closePort();
  port.openPort("com1: 9600,N,8,1", here);
  EXPECT_TRUE(port.receiveBufferEmpty());
  device.deliver("C");
  ASSERT_EQ(readError(1), 0);
  EXPECT_EQ(lastRead, "C");
}

}  // namespace
}  // namespace romsend
