// romsend-sim as users run it: a child process serving a pseudo-terminal,
// with this test playing the program through plain termios calls.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace romsend::sim {
namespace {

using std::chrono::milliseconds;
using Deadline = std::chrono::steady_clock::time_point;
using Elapsed = std::chrono::steady_clock::duration;

constexpr milliseconds kAnswerWait{2000};  // generous: answers come within milliseconds
constexpr milliseconds kExitWait{5000};
// How late romsend-sim may be on a loaded machine; it is never early.
constexpr milliseconds kLateness{1000};

const std::string kSimPath = ROMSEND_BINARY_DIR "/romsend-sim";

int millisLeft(Deadline deadline) {
  const auto left =
      std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

// Reads from `fd` until `count` bytes have come or the time is up.
std::string readFor(int fd, std::size_t count, milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  while (text.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, millisLeft(deadline)) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - text.size()));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& options) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaints are the exit status's business here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{kSimPath};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kSimPath.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool running() const { return pid_ > 0; }

  std::string readLine() {
    std::string line;
    while (true) {
      const std::string c = readFor(stdout_, 1, kAnswerWait);
      if (c.empty() || c == "\n") return line;
      line += c;
    }
  }

  // Everything up to the end of its output.
  std::string readRest() {
    std::string text;
    while (true) {
      const std::string chunk = readFor(stdout_, 4096, kAnswerWait);
      if (chunk.empty()) return text;
      text += chunk;
    }
  }

  // Exit status, or empty when it has not exited in time.
  std::optional<int> waitExit() {
    const Deadline deadline = std::chrono::steady_clock::now() + kExitWait;
    while (true) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      ::poll(nullptr, 0, 5);
    }
  }

  void signal(int number) const { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

// The program's side: raw, 8N1, at `baud`.
class HostPort {
 public:
  HostPort(const std::string& path, speed_t speed = B115200) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios mode{};
    tcgetattr(fd_, &mode);
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    tcsetattr(fd_, TCSANOW, &mode);
  }
  ~HostPort() { close(); }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  void send(std::string_view text) const {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The rate, as the program changes it between records.
  void setSpeed(speed_t speed) const {
    termios mode{};
    tcgetattr(fd_, &mode);
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    tcsetattr(fd_, TCSANOW, &mode);
  }
  int fd() const { return fd_; }
  std::string receive(std::size_t count, milliseconds timeout = kAnswerWait) const {
    return readFor(fd_, count, timeout);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Sends `text` and takes `count` characters back, with the time the first
// and the last of them took from just before the write.
struct Exchange {
  std::string text;
  Elapsed first{};
  Elapsed last{};
};

Exchange exchange(const HostPort& port, std::string_view text, std::size_t count) {
  Exchange result;
  const auto start = std::chrono::steady_clock::now();
  port.send(text);
  result.text = port.receive(1);
  result.first = std::chrono::steady_clock::now() - start;
  result.text += port.receive(count - 1);
  result.last = std::chrono::steady_clock::now() - start;
  return result;
}

Elapsed characters(std::size_t count, unsigned baud) {
  return std::chrono::nanoseconds(static_cast<long long>(count) * 10'000'000'000LL / baud);
}

bool ptysAvailable() {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class RomsendSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ptysAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
  }
  testing::TempDir dir;
};

TEST_F(RomsendSimTest, ServesAScriptedSessionAndWritesAnImageSrecCatReads) {
  const auto image = dir.path() / "image.hex";
  const auto summary = dir.path() / "summary.txt";
  SimProcess sim({"--image", image.string(), "--summary", summary.string()});
  ASSERT_TRUE(sim.running());
  const std::string device = sim.readLine();
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;

  HostPort port(device, B9600);
  ASSERT_TRUE(port.isOpen());
  port.send("U");
  EXPECT_EQ(port.receive(1), "U");
  port.send(":03000000020003F8\r");
  EXPECT_EQ(port.receive(20), ":03000000020003F8.\r\n");
  port.send(":020000050702F0\r");
  EXPECT_EQ(port.receive(20), ":020000050702F0FC.\r\n");
  port.close();

  EXPECT_EQ(sim.waitExit(), 0);
  const std::string printed = sim.readRest();
  EXPECT_NE(printed.find("session: port closed"), std::string::npos) << printed;
  EXPECT_NE(printed.find("boot vector: FC"), std::string::npos) << printed;
  EXPECT_NE(testing::readFile(summary).find("records: 2 (\".\" 1, read 1,"), std::string::npos);
  EXPECT_EQ(testing::readFile(image), ":03000000020003F8\n:00000001FF\n");
  const std::string check = "/usr/bin/srec_cat '" + image.string() + "' -intel -o /dev/null -intel";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(RomsendSimTest, StartsFromTheGivenFlashBootVectorAndStatus) {
  const auto flash = dir.write("start.hex", ":01001000559A\n:00000001FF\n");
  const auto image = dir.path() / "image.hex";
  SimProcess sim(
      {"--flash", flash.string(), "--boot-vector", "00", "--status=01", "--image", image.string()});
  HostPort port(sim.readLine(), B57600);
  ASSERT_TRUE(port.isOpen());
  port.send("U");
  EXPECT_EQ(port.receive(1), "U");
  port.send(":020000050702F0\r:020000050701F1\r");
  EXPECT_EQ(port.receive(40), ":020000050702F000.\r\n:020000050701F101.\r\n");
  port.close();
  EXPECT_EQ(sim.waitExit(), 0);
  EXPECT_EQ(testing::readFile(image), ":01001000559A\n:00000001FF\n");
}

struct RateCase {
  speed_t hostSpeed;
  std::string_view answer;
};

class RomsendSimRateTest : public RomsendSimTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RomsendSimRateTest, AnswersOnlyAtTheExpectedRate) {
  SimProcess sim({"--expect-baud", "19200"});
  HostPort port(sim.readLine(), GetParam().hostSpeed);
  ASSERT_TRUE(port.isOpen());
  port.send("U");
  EXPECT_EQ(port.receive(1, milliseconds(300)), GetParam().answer);
  // The program still holds the port: only the signal ends the session.
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitExit(), 0);
  EXPECT_NE(sim.readRest().find("session: stopped by signal"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rates, RomsendSimRateTest,
                         ::testing::Values(RateCase{B19200, "U"}, RateCase{B9600, ""}));

struct PacedCase {
  const char* name;
  speed_t pingSpeed;  // the rate of the autobaud
  speed_t speed;      // the rate of the record
  unsigned baud;
  std::string_view record;
  std::string_view answer;  // echo and reply, as the program receives them
};

std::ostream& operator<<(std::ostream& out, const PacedCase& c) { return out << c.name; }

class RomsendSimPacedTest : public RomsendSimTest,
                            public ::testing::WithParamInterface<PacedCase> {};

TEST_P(RomsendSimPacedTest, EchoAndAnswerTakeTheirTimeOnTheLine) {
  const PacedCase& c = GetParam();
  SimProcess sim({});
  HostPort port(sim.readLine(), c.pingSpeed);
  ASSERT_TRUE(port.isOpen());
  if (c.record != "U") {
    port.send("U");
    ASSERT_EQ(port.receive(1), "U");
    port.setSpeed(c.speed);
  }
  const Exchange got = exchange(port, c.record, c.answer.size());
  EXPECT_EQ(got.text, c.answer);
  // The first echo leaves once its character has arrived; the reply's last
  // character once the record, its CR and the reply before it have passed:
  // one character time more than the program receives.
  const Elapsed wire = characters(c.answer.size() + 1, c.baud);
  EXPECT_GE(got.first, characters(2, c.baud));
  EXPECT_GE(got.last, wire);
  EXPECT_LT(got.last, wire + kLateness);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RomsendSimPacedTest,
    ::testing::Values(PacedCase{"PingAt9600", B9600, B9600, 9600, "U", "U"},
                      PacedCase{"EndRecordAt1200", B1200, B1200, 1200, ":00000001FF\r",
                                ":00000001FF.\r\n"},
                      PacedCase{"DataRecordAt9600", B9600, B9600, 9600,
                                ":10010000000102030405060708090A0B0C0D0E0F77\r",
                                ":10010000000102030405060708090A0B0C0D0E0F77.\r\n"},
                      PacedCase{"ReadAfterTheProgramSlowedTo600", B115200, B600, 600,
                                ":020000050702F0\r", ":020000050702F0FC.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RomsendSimTest, EchoTrailsEachCharacterRatherThanTheWholeRecord) {
  SimProcess sim({});
  HostPort port(sim.readLine(), B600);
  ASSERT_TRUE(port.isOpen());
  port.send("U");
  ASSERT_EQ(port.receive(1), "U");
  const Exchange got = exchange(port, ":00000001FF\r", 14);
  EXPECT_EQ(got.text, ":00000001FF.\r\n");
  // 12 characters take 200 ms to arrive; the echo of the first is back
  // after two character times (33 ms).
  EXPECT_LT(got.first, characters(12, 600));
}

TEST_F(RomsendSimTest, InstantAnswersAtOnceWhateverTheRate) {
  SimProcess sim({"--instant"});
  HostPort port(sim.readLine(), B150);
  ASSERT_TRUE(port.isOpen());
  const Exchange ping = exchange(port, "U", 1);
  EXPECT_EQ(ping.text, "U");
  const Exchange got = exchange(port, ":00000001FF\r", 14);
  EXPECT_EQ(got.text, ":00000001FF.\r\n");
  // On the line this would take 15 character times: a second at 150 baud.
  EXPECT_LT(got.last, characters(15, 150) / 2);
}

TEST_F(RomsendSimTest, FullEraseTimeDelaysTheAnswerToTheFullErase) {
  const auto summary = dir.path() / "summary.txt";
  SimProcess sim({"--full-erase-time", "300", "--flash",
                  dir.write("old.hex", ":01001000559A\n:00000001FF\n").string(), "--summary",
                  summary.string()});
  HostPort port(sim.readLine());
  ASSERT_TRUE(port.isOpen());
  port.send("U");
  ASSERT_EQ(port.receive(1), "U");
  const Exchange got = exchange(port, ":0100000307F5\r", 16);
  EXPECT_EQ(got.text, ":0100000307F5.\r\n");
  const Elapsed expected = milliseconds(300) + characters(17, 115200);
  EXPECT_GE(got.last, expected);
  EXPECT_LT(got.last, expected + kLateness);
  port.close();
  EXPECT_EQ(sim.waitExit(), 0);
  EXPECT_NE(testing::readFile(summary).find("status byte: FF\n"), std::string::npos);
}

TEST_F(RomsendSimTest, HangUpAfterARecordLooksLikeAnUnpluggedAdapter) {
  const auto image = dir.path() / "image.hex";
  const auto summary = dir.path() / "summary.txt";
  SimProcess sim({"--hang-up", "2", "--image", image.string(), "--summary", summary.string()});
  HostPort port(sim.readLine());
  ASSERT_TRUE(port.isOpen());
  port.send("U");
  ASSERT_EQ(port.receive(1), "U");
  port.send(":03000000020003F8\r");
  ASSERT_EQ(port.receive(20), ":03000000020003F8.\r\n");

  const auto start = std::chrono::steady_clock::now();
  port.send(":01001000559A\r");
  // Some of the echo may come before the line goes; the answer never does.
  std::string before;
  pollfd p{port.fd(), POLLIN, 0};
  while (::poll(&p, 1, static_cast<int>(kAnswerWait.count())) > 0 && !(p.revents & POLLHUP)) {
    char c;
    if (::read(port.fd(), &c, 1) != 1) break;
    before += c;
  }
  EXPECT_TRUE(p.revents & POLLHUP);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLateness);
  EXPECT_EQ(std::string(":01001000559A").rfind(before, 0), 0u) << before;
  errno = 0;
  EXPECT_EQ(::write(port.fd(), "U", 1), -1);
  EXPECT_EQ(errno, EIO);

  EXPECT_EQ(sim.waitExit(), 0);
  EXPECT_EQ(sim.readRest().rfind("session: hung up\n", 0), 0u);
  EXPECT_EQ(testing::readFile(summary).rfind("session: hung up\n", 0), 0u);
  // The chip acted on the record that had arrived.
  EXPECT_EQ(testing::readFile(image), ":03000000020003F8\n:01001000559A\n:00000001FF\n");
}

TEST_F(RomsendSimTest, LinkNamesTheDeviceUntilTheSimEnds) {
  const auto link = dir.path() / "ttySIM";
  SimProcess sim({"--link", link.string()});
  const std::string device = sim.readLine();
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), device);
  {
    HostPort port(link.string(), B9600);
    ASSERT_TRUE(port.isOpen());
  }
  EXPECT_EQ(sim.waitExit(), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST_F(RomsendSimTest, HelpExplainsEveryOption) {
  SimProcess sim({"--help"});
  const std::string help = sim.readRest();
  EXPECT_EQ(sim.waitExit(), 0);
  for (const char* option :
       {"--chip",    "--silent",          "--answer-u",    "--mute-records", "--reply-x",
        "--reply-r", "--noise",           "--short-read",  "--flash",        "--boot-vector",
        "--status",  "--security-bits",   "--expect-baud", "--byte-time",    "--erase-time",
        "--image",   "--summary",         "--link",        "--idle-exit",    "--help",
        "--instant", "--full-erase-time", "--hang-up"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The display and its faults.
  for (const char* option : {"--display-form", "--display-on-character", "--program-nothing",
                             "--display-wrong", "--display-missing"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // What romsend's line sequences do here.
  EXPECT_NE(help.find("A pseudo-terminal has no modem lines: romsend's --enter, --leave and"),
            std::string::npos);
}

class RomsendSimBadCommandLineTest
    : public RomsendSimTest,
      public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RomsendSimBadCommandLineTest, IsRefusedWithStatusTwo) {
  SimProcess sim(GetParam());
  EXPECT_EQ(sim.readRest(), "");
  EXPECT_EQ(sim.waitExit(), 2);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RomsendSimBadCommandLineTest,
                         ::testing::Values(std::vector<std::string>{"--bogus"},
                                           std::vector<std::string>{"--hang-up", "0"},
                                           std::vector<std::string>{"--hang-up"},
                                           std::vector<std::string>{"--instant=1"},
                                           std::vector<std::string>{"--full-erase-time", "6s"},
                                           std::vector<std::string>{"--display-form", "dots"},
                                           std::vector<std::string>{"--program-nothing=1"}));

}  // namespace
}  // namespace romsend::sim
