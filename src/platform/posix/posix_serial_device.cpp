#include "platform/posix/posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/posix/device_users.h"

#ifdef __linux__
#include <linux/serial.h>  // serial_icounter_struct, for TIOCGICOUNT
#endif

namespace romsend {

namespace {

// How PARMRK marks a damaged character in the input stream.
constexpr std::uint8_t markByte = 0377;
constexpr std::uint8_t markZero = 0;

// The PC's four ports and the devices that stand for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> pcPorts = {{
    {"com1", "/dev/ttyS0"},
    {"com2", "/dev/ttyS1"},
    {"com3", "/dev/ttyS2"},
    {"com4", "/dev/ttyS3"},
}};
constexpr char pathStart = '/';

constexpr std::array<std::pair<unsigned, speed_t>, 14> lineSpeeds = {{
    {75, B75},
    {110, B110},
    {150, B150},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

// A write that makes no progress for this long has failed: without flow
// control the driver always drains its output in far less.
constexpr int writeStallMillis = 2000;
// The longest single poll(); the caller looks at its clock and comes back.
constexpr int longestPollMillis = 60'000;
constexpr std::size_t readChunk = 256;

#ifdef __linux__
static_assert(PosixSerialDevice::lowLatencyFlag == ASYNC_LOW_LATENCY);

class LinuxSerialDriverFlags final : public SerialDriverFlags {
 public:
  std::optional<int> get(int fd) override {
    serial_struct settings{};
    if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return std::nullopt;
    return settings.flags;
  }
  bool set(int fd, int flags) override {
    serial_struct settings{};
    if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return false;
    settings.flags = flags;
    return ioctl(fd, TIOCSSERIAL, &settings) == 0;
  }
};
#else
class NoSerialDriverFlags final : public SerialDriverFlags {
 public:
  std::optional<int> get(int) override { return std::nullopt; }
  bool set(int, int) override { return false; }
};
#endif

// The errors of a device that has gone away: unplugged, or hung up.
bool deviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

std::optional<speed_t> speedFor(unsigned baudRate) {
  for (const auto& [rate, speed] : lineSpeeds) {
    if (rate == baudRate) return speed;
  }
  return std::nullopt;
}

// Raw 8N1, receiver on, DCD ignored, no flow control of any kind; framing
// errors and breaks marked in the input instead of dropped or signalled.
void makeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
#ifdef IUCLC
  t.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
#ifdef IMAXBEL
  t.c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
#endif
  t.c_iflag |= INPCK | PARMRK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

}  // namespace

void MarkedInputParser::parse(const std::uint8_t* bytes, std::size_t count,
                              std::vector<ReceivedByte>& into) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = bytes[i];
    switch (state_) {
      case State::afterMarkZero:
        into.push_back(c == markZero ? ReceivedByte{0, ReceiveFlag::breakCondition}
                                     : ReceivedByte{c, ReceiveFlag::framing});
        state_ = State::plain;
        continue;
      case State::afterMark:
        if (c == markZero) {
          state_ = State::afterMarkZero;
          continue;
        }
        // "\377\377" is a real 0xFF. Nothing else follows a mark; should it,
        // the mark is taken as data and the byte read as usual, so none is lost.
        into.push_back({markByte, ReceiveFlag::ok});
        state_ = State::plain;
        if (c == markByte) continue;
        break;
      case State::plain:
        break;
    }
    if (c == markByte) {
      state_ = State::afterMark;
    } else {
      into.push_back({c, ReceiveFlag::ok});
    }
  }
}

SerialDriverFlags& systemSerialDriverFlags() {
#ifdef __linux__
  static LinuxSerialDriverFlags flags;
#else
  static NoSerialDriverFlags flags;
#endif
  return flags;
}

PosixSerialDevice::~PosixSerialDevice() { close(); }

std::string PosixSerialDevice::devicePath(std::string_view portName) {
  if (!portName.empty() && portName.front() == pathStart) return std::string(portName);
  for (const auto& [name, path] : pcPorts) {
    if (equalIgnoringCase(portName, name)) return std::string(path);
  }
  return {};
}

DeviceOpenStatus PosixSerialDevice::open(std::string_view portName, unsigned baudRate) {
  close();
  refusalDetail_.clear();
  const std::string path = devicePath(portName);
  if (path.empty()) return DeviceOpenStatus::noSuchDevice;
  const std::optional<speed_t> speed = speedFor(baudRate);
  if (!speed) return DeviceOpenStatus::rateNotSupported;

  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case EACCES:
      case EPERM:
        refusalDetail_ = deviceGroup(path);
        return DeviceOpenStatus::permissionDenied;
      case EBUSY:  // another program's TIOCEXCL
        refusalDetail_ = deviceHolder(path);
        return DeviceOpenStatus::heldByAnother;
      default:
        return DeviceOpenStatus::noSuchDevice;
    }
  }
  const auto refuse = [&](DeviceOpenStatus status, bool restore) {
    if (restore) tcsetattr(fd, TCSANOW, &saved_);
    ::close(fd);  // also releases the lock
    return status;
  };
  if (!isatty(fd)) return refuse(DeviceOpenStatus::noSuchDevice, false);
  // Another romsend holds the port; the lock works where TIOCEXCL does not
  // (a second open by root).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refuse(DeviceOpenStatus::heldByAnother, false);
    refusalDetail_ = deviceHolder(path);
    return DeviceOpenStatus::heldByAnother;
  }
  if (tcgetattr(fd, &saved_) != 0) return refuse(DeviceOpenStatus::noSuchDevice, false);

  termios raw = saved_;
  makeRaw(raw);
  if (cfsetispeed(&raw, *speed) != 0 || cfsetospeed(&raw, *speed) != 0) {
    return refuse(DeviceOpenStatus::rateNotSupported, false);
  }
  // tcsetattr succeeds when any of the changes took, so look at what did.
  termios actual{};
  if (tcsetattr(fd, TCSANOW, &raw) != 0 || tcgetattr(fd, &actual) != 0 ||
      cfgetospeed(&actual) != *speed) {
    return refuse(DeviceOpenStatus::rateNotSupported, true);
  }
  ioctl(fd, TIOCEXCL);
  tcflush(fd, TCIOFLUSH);
  // A driver that has no such flags (a pseudo-terminal) or refuses them
  // is fine: replies then simply come a little later.
  savedDriverFlags_.reset();
  if (const auto flags = driverFlags_.get(fd); flags && (*flags & lowLatencyFlag) == 0) {
    if (driverFlags_.set(fd, *flags | lowLatencyFlag)) savedDriverFlags_ = *flags;
  }

  fd_ = fd;
  locked_ = true;
  lost_ = false;
  noModemLines_ = false;
  parser_.reset();
  ready_.clear();
  overrunCounts_ = false;
  overruns_ = 0;
#ifdef __linux__
  serial_icounter_struct counts{};
  if (ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
    overrunCounts_ = true;
    overruns_ = static_cast<long>(counts.overrun) + counts.buf_overrun;
  }
#endif
  return DeviceOpenStatus::ok;
}

void PosixSerialDevice::setModemLines(bool dtr, bool rts) {
  if (fd_ < 0) return;
  // A device without modem-control lines refuses these; that is no error.
  int dtrBit = TIOCM_DTR;
  int rtsBit = TIOCM_RTS;
  ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit);
  ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &rtsBit);
}

ModemStatus PosixSerialDevice::modemStatus() {
  if (fd_ < 0) return {};
  // Asked before every record: a device that has no lines never grows any.
  if (noModemLines_) return {true, true};
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    // No modem-control lines at all (a pseudo-terminal, some adapters):
    // nothing holds the target back.
    if (errno == ENOTTY || errno == EINVAL) {
      noModemLines_ = true;
      return {true, true};
    }
    if (deviceGone(errno)) lost_ = true;
    return {};
  }
  return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0};
}

bool PosixSerialDevice::write(std::string_view bytes) {
  if (fd_ < 0 || lost_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd_, POLLOUT, 0};
      const int r = ::poll(&out, 1, writeStallMillis);
      if (r > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) continue;
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) lost_ = true;
    }
    if (n < 0 && deviceGone(errno)) lost_ = true;
    return false;
  }
  return true;
}

void PosixSerialDevice::takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) {
  if (fd_ >= 0 && !lost_ && ready_.size() < limit) readAvailable(limit - ready_.size());
  const auto count = static_cast<std::ptrdiff_t>(std::min(limit, ready_.size()));
  into.insert(into.end(), ready_.begin(), ready_.begin() + count);
  ready_.erase(ready_.begin(), ready_.begin() + count);
}

void PosixSerialDevice::waitForInput(Clock& clock, Clock::Duration deadline) {
  if (!ready_.empty()) return;
  if (fd_ < 0 || lost_) {
    clock.sleepUntil(deadline);
    return;
  }
  const Clock::Duration left = deadline - clock.now();
  if (left <= Clock::Duration::zero()) return;
  // Rounded up, so that a wait never ends just short of the deadline and
  // spins.
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  pollfd in{fd_, POLLIN, 0};
  const int r = ::poll(&in, 1, static_cast<int>(std::min<long long>(millis, longestPollMillis)));
  if (r > 0 && (in.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    readAvailable(SIZE_MAX);  // keep what came before the hang-up
    lost_ = true;
  }
}

bool PosixSerialDevice::lost() {
  if (fd_ < 0) return false;
  if (!lost_) {
    // A hang-up shows without asking for any event.
    pollfd probe{fd_, 0, 0};
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      lost_ = true;
    }
  }
  return lost_;
}

void PosixSerialDevice::close() {
  if (fd_ < 0) return;
  if (savedDriverFlags_) driverFlags_.set(fd_, *savedDriverFlags_);
  savedDriverFlags_.reset();
  setModemLines(false, false);
  tcsetattr(fd_, TCSANOW, &saved_);
  ioctl(fd_, TIOCNXCL);
  if (locked_) flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  locked_ = false;
  ready_.clear();
}

void PosixSerialDevice::readAvailable(std::size_t wanted) {
  std::array<std::uint8_t, readChunk> chunk;
  const std::size_t target =
      wanted > SIZE_MAX - ready_.size() ? SIZE_MAX : ready_.size() + wanted;
  // A marked character takes more bytes than it gives, never fewer, so
  // reading no more bytes than are wanted never takes more than that.
  while (ready_.size() < target) {
    const std::size_t ask = std::min(chunk.size(), target - ready_.size());
    const ssize_t got = ::read(fd_, chunk.data(), ask);
    if (got > 0) {
      parser_.parse(chunk.data(), static_cast<std::size_t>(got), ready_);
      // A short read took all there was; asking again would only say so.
      if (static_cast<std::size_t>(got) < ask) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // With VMIN and VTIME 0 "nothing there" reads as 0 bytes or EAGAIN.
    if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    lost_ = true;  // EIO: unplugged, or the other end went away
    break;
  }
  countOverruns();
}

void PosixSerialDevice::countOverruns() {
#ifdef __linux__
  if (!overrunCounts_) return;
  serial_icounter_struct counts{};
  if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) return;
  const long total = static_cast<long>(counts.overrun) + counts.buf_overrun;
  // Each new overrun lost a character; one damaged item stands for it.
  for (; overruns_ < total; ++overruns_) ready_.push_back({0, ReceiveFlag::overrun});
  overruns_ = total;
#endif
}

}  // namespace romsend
