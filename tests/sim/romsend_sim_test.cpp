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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace romsend::sim {
namespace {

using std::chrono::milliseconds;
using Deadline = std::chrono::steady_clock::time_point;

constexpr milliseconds kAnswerWait{2000};  // generous: the sim answers in microseconds
constexpr milliseconds kExitWait{5000};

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
  HostPort(const std::string& path, speed_t speed) {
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
       {"--chip",    "--silent",        "--answer-u",    "--mute-records", "--reply-x",
        "--reply-r", "--noise",         "--short-read",  "--flash",        "--boot-vector",
        "--status",  "--security-bits", "--expect-baud", "--byte-time",    "--erase-time",
        "--image",   "--summary",       "--link",        "--idle-exit",    "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST_F(RomsendSimTest, RefusesAnUnknownOption) {
  SimProcess sim({"--bogus"});
  EXPECT_EQ(sim.readRest(), "");
  EXPECT_EQ(sim.waitExit(), 2);
}

}  // namespace
}  // namespace romsend::sim
