#include "pty_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace romsend::sim {
namespace {

std::system_error systemError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

struct SpeedEntry {
  speed_t code;
  unsigned baud;
};

constexpr std::array kSpeeds{
    SpeedEntry{B50, 50},       SpeedEntry{B75, 75},         SpeedEntry{B110, 110},
    SpeedEntry{B134, 134},     SpeedEntry{B150, 150},       SpeedEntry{B200, 200},
    SpeedEntry{B300, 300},     SpeedEntry{B600, 600},       SpeedEntry{B1200, 1200},
    SpeedEntry{B1800, 1800},   SpeedEntry{B2400, 2400},     SpeedEntry{B4800, 4800},
    SpeedEntry{B9600, 9600},   SpeedEntry{B19200, 19200},   SpeedEntry{B38400, 38400},
    SpeedEntry{B57600, 57600}, SpeedEntry{B115200, 115200}, SpeedEntry{B230400, 230400},
};

}  // namespace

std::optional<unsigned> baudFromSpeed(unsigned long speedCode) {
  for (const auto& entry : kSpeeds) {
    if (entry.code == speedCode) return entry.baud;
  }
  return std::nullopt;
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) throw systemError("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    const auto error = systemError("grantpt/unlockpt");
    ::close(master_);
    throw error;
  }
  const char* name = ptsname(master_);
  if (name == nullptr) {
    const auto error = systemError("ptsname");
    ::close(master_);
    throw error;
  }
  devicePath_ = name;
  // Raw from the start, so that nothing we send is echoed back to us by the
  // slave's line discipline before the program sets its own mode.
  termios mode{};
  if (tcgetattr(master_, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(master_, TCSANOW, &mode);
  }
#ifdef __linux__
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 &&
      inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    ::close(watch_);
    watch_ = -1;
  }
#endif
}

PseudoTerminal::~PseudoTerminal() {
  if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
  if (watch_ >= 0) ::close(watch_);
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PseudoTerminal::link(const std::string& path) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      throw std::system_error(EEXIST, std::generic_category(), path + " exists");
    }
    if (::unlink(path.c_str()) != 0) throw systemError("unlink");
  }
  if (::symlink(devicePath_.c_str(), path.c_str()) != 0) throw systemError("symlink");
  linkPath_ = path;
}

std::optional<unsigned> PseudoTerminal::lineRate() const {
  // On Linux the master reports the slave's settings.
  termios mode{};
  if (tcgetattr(master_, &mode) != 0) return std::nullopt;
  return baudFromSpeed(cfgetospeed(&mode));
}

void PseudoTerminal::takePeerEvents(unsigned& opens, unsigned& closes) {
#ifdef __linux__
  if (watch_ < 0) return;
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(watch_, buffer.data(), buffer.size());
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      if (event.mask & IN_OPEN) ++opens;
      if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++closes;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
#else
  (void)opens;
  (void)closes;
#endif
}

}  // namespace romsend::sim
