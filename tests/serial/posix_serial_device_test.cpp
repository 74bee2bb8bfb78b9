// The termios driver on a pseudo-terminal pair that the test opens itself:
// the test holds the master side (the "target") and its own descriptor of
// the slave side, on which it sees the settings the driver applied.

#include "platform/posix/posix_serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;

std::string valuesOf(const std::vector<ReceivedByte>& bytes) {
  std::string text;
  for (const ReceivedByte& b : bytes) text.push_back(static_cast<char>(b.value));
  return text;
}

class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slavePath = ptsname(master);
    slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    // Cooked settings at another rate, as another program may have left them.
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cfsetispeed(&cooked, B4800);
    cfsetospeed(&cooked, B4800);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    device.close();
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }

  termios slaveSettings() {
    termios now{};
    EXPECT_EQ(tcgetattr(slave, &now), 0);
    return now;
  }
  // What the master side reads within `wait`.
  std::string readMaster(std::size_t expected, std::chrono::milliseconds wait = 500ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (got.size() < expected && std::chrono::steady_clock::now() < end) {
      pollfd in{master, POLLIN, 0};
      if (::poll(&in, 1, 50) > 0) {
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return got;
  }
  // What the device delivers within `wait`.
  std::vector<ReceivedByte> receive(std::size_t expected, Clock::Duration wait = 500ms) {
    std::vector<ReceivedByte> got;
    const Clock::Duration deadline = clock.now() + wait;
    for (;;) {
      device.takeReceived(got, SIZE_MAX);
      if (got.size() >= expected || clock.now() >= deadline) return got;
      device.waitForInput(clock, deadline);
    }
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
  termios before{};
  MonotonicClock clock;
  PosixSerialDevice device;
};

TEST_F(PseudoTerminal, OpenAppliesTheRateAndRawEightNOne) {
  ASSERT_EQ(device.open(slavePath, 57600), DeviceOpenStatus::ok);
  const termios t = slaveSettings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B57600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
#ifdef CRTSCTS
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
#endif
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  // Receive errors marked in the stream, not dropped or turned into signals.
  EXPECT_EQ(t.c_iflag & (PARMRK | INPCK), static_cast<tcflag_t>(PARMRK | INPCK));
  EXPECT_EQ(t.c_iflag & (IGNPAR | IGNBRK | BRKINT), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(PseudoTerminal, EveryRateOfTheListReachesTheDriver) {
  const speed_t speeds[] = {B75,   B110,  B150,  B300,   B600,   B1200,  B1800,
                            B2400, B4800, B9600, B19200, B38400, B57600, B115200};
  ASSERT_EQ(std::size(speeds), supportedBaudRates.size());
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    ASSERT_EQ(device.open(slavePath, supportedBaudRates[i]), DeviceOpenStatus::ok);
    const termios t = slaveSettings();
    EXPECT_EQ(cfgetospeed(&t), speeds[i]) << supportedBaudRates[i];
    device.close();
  }
  EXPECT_EQ(device.open(slavePath, 1000), DeviceOpenStatus::rateNotSupported);
}

TEST_F(PseudoTerminal, CloseRestoresTheEarlierSettings) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  device.close();
  const termios after = slaveSettings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

TEST_F(PseudoTerminal, BytesGoBothWaysUnchanged) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  const std::string record = ":0100000002FD\r";
  ASSERT_TRUE(device.write(record));
  EXPECT_EQ(readMaster(record.size()), record);

  // CR stays CR, 0xFF is one byte (the driver doubles it, we undo that), NUL counts.
  const std::string reply("U.\r\n\xFF\0z", 7);
  ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  const auto got = receive(reply.size());
  EXPECT_EQ(valuesOf(got), reply);
  for (const ReceivedByte& b : got) EXPECT_EQ(b.flag, ReceiveFlag::ok);
}

TEST_F(PseudoTerminal, WaitForInputReturnsWhenInputCameOrAtTheDeadline) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  const Clock::Duration start = clock.now();
  device.waitForInput(clock, start + 100ms);
  EXPECT_GE(clock.now(), start + 100ms);
  EXPECT_LT(clock.now(), start + 1s);

  ASSERT_EQ(::write(master, "U", 1), 1);
  const Clock::Duration again = clock.now();
  device.waitForInput(clock, again + 5s);
  EXPECT_LT(clock.now(), again + 1s);
  EXPECT_EQ(valuesOf(receive(1)), "U");
}

TEST_F(PseudoTerminal, WithoutModemLinesCtsAndDsrCountAsOn) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  const ModemStatus lines = device.modemStatus();
  EXPECT_TRUE(lines.cts);
  EXPECT_TRUE(lines.dsr);
  device.setModemLines(true, true);  // refused by the driver, harmlessly
  device.close();

  // So the port opens at once, with no handshake wait.
  SerialPort port(device, clock);
  const Clock::Duration start = clock.now();
  port.openPort(slavePath + ": 19200,N,8,1", 590);
  EXPECT_LT(clock.now() - start, tickStart(1));
  port.writeLine("U", 590);
  EXPECT_EQ(readMaster(2), "U\r");
  ASSERT_EQ(::write(master, "U", 1), 1);
  EXPECT_EQ(port.readChars(1, 590, clock.now() + 500ms), "U");
  port.closePort();
}

// Another process holds the port: the refusal names it, as the system's
// list of its open files tells.
TEST_F(PseudoTerminal, APortAnotherProgramHoldsIsRefusedWithTheProgramsName) {
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc to ask";
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    PosixSerialDevice held;
    const char opened = held.open(slavePath, 9600) == DeviceOpenStatus::ok ? 'y' : 'n';
    if (::write(ready[1], &opened, 1) != 1) _exit(1);
    char c;
    static_cast<void>(::read(done[0], &c, 1));
    _exit(0);
  }
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ASSERT_EQ(opened, 'y');
  PosixSerialDevice second;
  const DeviceOpenStatus status = second.open(slavePath, 9600);
  const std::string detail = second.openRefusalDetail();
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int exitStatus = 0;
  waitpid(holder, &exitStatus, 0);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  EXPECT_EQ(status, DeviceOpenStatus::heldByAnother);
  EXPECT_EQ(detail, name + " (process " + std::to_string(holder) + ")");
}

TEST_F(PseudoTerminal, ThePortIsHeldForExclusiveUse) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  PosixSerialDevice second;
  EXPECT_EQ(second.open(slavePath, 9600), DeviceOpenStatus::heldByAnother);
  EXPECT_EQ(second.openRefusalDetail(), "");  // this process holds it: no other program
  device.close();
  EXPECT_EQ(second.open(slavePath, 9600), DeviceOpenStatus::ok);
  second.close();
}

TEST_F(PseudoTerminal, AHangUpEndsReceptionWithoutBusyWaiting) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  ::close(master);
  master = -1;
  const Clock::Duration deadline = clock.now() + 200ms;
  int waits = 0;
  std::vector<ReceivedByte> got;
  while (clock.now() < deadline) {
    device.takeReceived(got, SIZE_MAX);
    device.waitForInput(clock, deadline);
    ++waits;
  }
  EXPECT_LE(waits, 3);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(device.write("U"));
}

// The driver's flags as a fake: what was asked of it, in order.
class RecordingDriverFlags final : public SerialDriverFlags {
 public:
  explicit RecordingDriverFlags(std::optional<int> flags) : flags_(flags) {}
  std::optional<int> get(int) override {
    calls.push_back("get");
    return flags_;
  }
  bool set(int, int flags) override {
    calls.push_back("set " + std::to_string(flags));
    flags_ = flags;
    return true;
  }
  std::vector<std::string> calls;

 private:
  std::optional<int> flags_;
};

TEST_F(PseudoTerminal, LowLatencyIsAskedForWhileOpenAndTheEarlierFlagsComeBackAtClose) {
  constexpr int low = PosixSerialDevice::lowLatencyFlag;
  const std::string before = std::to_string(0x41);
  struct Case {
    const char* name;
    std::optional<int> driverFlags;
    std::vector<std::string> atOpen;
    std::vector<std::string> atClose;
  };
  const Case cases[] = {
      {"set while open, restored at close",
       0x41,
       {"get", "set " + std::to_string(0x41 | low)},
       {"set " + before}},
      {"already low latency: left alone", 0x41 | low, {"get"}, {}},
      {"a driver without such flags", std::nullopt, {"get"}, {}},
  };
  for (const auto& c : cases) {
    RecordingDriverFlags flags(c.driverFlags);
    PosixSerialDevice port(flags);
    ASSERT_EQ(port.open(slavePath, 115200), DeviceOpenStatus::ok) << c.name;
    EXPECT_EQ(flags.calls, c.atOpen) << c.name;
    flags.calls.clear();
    port.close();
    EXPECT_EQ(flags.calls, c.atClose) << c.name;
  }
}

TEST_F(PseudoTerminal, APseudoTerminalRefusingLowLatencyStillOpensAndWorks) {
  ASSERT_EQ(systemSerialDriverFlags().get(slave), std::nullopt);
  ASSERT_EQ(device.open(slavePath, 115200), DeviceOpenStatus::ok);
  ASSERT_TRUE(device.write("U"));
  EXPECT_EQ(readMaster(1), "U");
}

TEST_F(PseudoTerminal, TheOtherEndClosingIsSeenAsTheDeviceGone) {
  ASSERT_EQ(device.open(slavePath, 9600), DeviceOpenStatus::ok);
  EXPECT_FALSE(device.lost());
  ::close(master);
  master = -1;
  EXPECT_TRUE(device.lost());  // seen without any read or wait first
  EXPECT_FALSE(device.write("U"));
  device.close();
  EXPECT_FALSE(device.lost());
}

TEST(PosixSerialDevice, PortNamesMapToDevices) {
  const std::pair<const char*, const char*> cases[] = {
      {"com1", "/dev/ttyS0"},
      {"com2", "/dev/ttyS1"},
      {"com3", "/dev/ttyS2"},
      {"COM4", "/dev/ttyS3"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"com5", ""},
      {"ttyUSB0", ""},
      {"", ""},
      {"com1 ", ""},
  };
  for (const auto& [name, path] : cases) {
    EXPECT_EQ(PosixSerialDevice::devicePath(name), path) << name;
  }
}

TEST(PosixSerialDevice, WhatIsNoTerminalIsNoDevice) {
  testing::TempDir dir;
  const auto file = dir.write("not-a-tty", "x");
  PosixSerialDevice device;
  EXPECT_EQ(device.open(file.string(), 9600), DeviceOpenStatus::noSuchDevice);
  EXPECT_EQ(device.open((dir.path() / "missing").string(), 9600), DeviceOpenStatus::noSuchDevice);
  EXPECT_EQ(device.open("com7", 9600), DeviceOpenStatus::noSuchDevice);
  EXPECT_EQ(device.open(dir.path().string(), 9600), DeviceOpenStatus::noSuchDevice);
}

TEST(PosixSerialDevice, ADeviceWeMayNotOpenIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens everything";
  testing::TempDir dir;
  const auto file = dir.write("locked", "x");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  PosixSerialDevice device;
  EXPECT_EQ(device.open(file.string(), 9600), DeviceOpenStatus::permissionDenied);
}

// The driver's marks, whole and split at every byte.
TEST(MarkedInputParser, UndoesTheDriversMarks) {
  using F = ReceiveFlag;
  struct Case {
    std::string input;
    std::vector<ReceivedByte> output;
  };
  const Case cases[] = {
      {"U.\r\n", {{'U', F::ok}, {'.', F::ok}, {'\r', F::ok}, {'\n', F::ok}}},
      {"\377\377", {{0xFF, F::ok}}},
      {std::string("\377\0x", 3), {{'x', F::framing}}},
      {std::string("\377\0\377", 3), {{0xFF, F::framing}}},
      {std::string("\377\0\0", 3), {{0, F::breakCondition}}},
      {std::string("a\377\377b\377\0cd\377\0\0e", 12),
       {{'a', F::ok},
        {0xFF, F::ok},
        {'b', F::ok},
        {'c', F::framing},
        {'d', F::ok},
        {0, F::breakCondition},
        {'e', F::ok}}},
      {std::string("\0", 1), {{0, F::ok}}},
      {"\377q", {{0xFF, F::ok}, {'q', F::ok}}},  // no mark after all: nothing lost
  };
  const auto same = [](const std::vector<ReceivedByte>& a, const std::vector<ReceivedByte>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].value != b[i].value || a[i].flag != b[i].flag) return false;
    }
    return true;
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
    MarkedInputParser whole;
    std::vector<ReceivedByte> got;
    whole.parse(bytes, c.input.size(), got);
    EXPECT_TRUE(same(got, c.output)) << ::testing::PrintToString(c.input);

    MarkedInputParser split;
    std::vector<ReceivedByte> pieces;
    for (std::size_t i = 0; i < c.input.size(); ++i) split.parse(bytes + i, 1, pieces);
    EXPECT_TRUE(same(pieces, c.output)) << "split " << ::testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace romsend
