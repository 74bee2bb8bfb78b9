#include "pty_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

namespace romsend::sim {
namespace {

using std::chrono::milliseconds;

// The longest wait, so that a stop request is seen soon even when a signal
// slips in just before the wait starts.
constexpr milliseconds kLongestWait{50};
// While nobody holds the device the master reports a hang-up at once, so
// it is looked at again after this pause instead.
constexpr milliseconds kNobodyThereWait{2};
constexpr std::size_t kReadChunk = 256;

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Nobody reading any more: the answer is lost, as on a cut line.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// A character at 115200 baud lasts 87 us: a millisecond poll would send
// the echo in bursts, so the wait is to the nanosecond where the system
// allows it.
void waitOn(std::vector<pollfd>& fds, Clock::Duration wait) {
  wait = std::clamp<Clock::Duration>(wait, Clock::Duration{0}, kLongestWait);
#if defined(__linux__) || defined(__FreeBSD__)
  const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
  const timespec timeout{static_cast<std::time_t>(seconds.count()),
                         static_cast<long>((wait - seconds).count())};
  ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
#else
  ::poll(fds.data(), fds.size(), static_cast<int>(std::chrono::ceil<milliseconds>(wait).count()));
#endif
}

}  // namespace

SessionEnd serveSession(PseudoTerminal& pty, SimulatedTarget& target, const SessionOptions& options,
                        const volatile std::sig_atomic_t& stop, Clock& clock) {
  target.setInstant(options.instant);
  target.open(pty.devicePath(), pty.lineRate().value_or(0));
  // The cable is pulled in the model, at the moment the record arrives:
  // what the chip would send after it never leaves, however late this
  // loop wakes.
  if (options.hangUpAfterRecord) target.unplugAfterRecord(*options.hangUpAfterRecord);
  if (options.nextBoardGap) target.swapBoardsAfterDownload(*options.nextBoardGap);

  unsigned opens = 0;
  unsigned closes = 0;
  bool peerSeen = false;
  auto lastActivity = clock.now();
  std::array<char, kReadChunk> buffer;
  std::vector<ReceivedByte> arrived;
  std::string due;
  std::vector<pollfd> fds;

  for (;;) {
    const unsigned closesBefore = closes;
    pty.takePeerEvents(opens, closes);
    if (opens > 0) peerSeen = true;
    // A close that the program's next open followed at once still took the
    // board away: the model sees the port closed and opened again.
    if (options.nextBoardGap && closes > closesBefore) {
      target.close();
      target.open(pty.devicePath(), pty.lineRate().value_or(0));
    }
    // Asked to stop, after the closes that came before: a board the
    // program was done with has been taken away.
    if (stop != 0) return SessionEnd::stopRequested;

    // Everything due goes in one write, however late we woke, so that
    // lateness never adds up over a download.
    arrived.clear();
    target.takeReceived(arrived, SIZE_MAX);
    due.clear();
    for (const auto& byte : arrived) due.push_back(static_cast<char>(byte.value));
    writeAll(pty.master(), due);
    if (target.lost()) {
      pty.hangUp();
      return SessionEnd::hungUp;
    }

    pollfd probe{pty.master(), POLLIN, 0};
    ::poll(&probe, 1, 0);
    if (probe.revents & POLLIN) {
      const ssize_t n = ::read(pty.master(), buffer.data(), buffer.size());
      if (n > 0) {
        peerSeen = true;
        lastActivity = clock.now();
        target.setLineRate(pty.lineRate().value_or(0));
        target.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        continue;
      }
    }
    const bool nobodyThere = (probe.revents & (POLLHUP | POLLERR)) != 0;
    if (!nobodyThere) peerSeen = true;
    const bool watchedClosed = pty.watchFd() < 0 || opens <= closes;
    if (peerSeen && nobodyThere && watchedClosed) return SessionEnd::portClosed;

    const auto now = clock.now();
    Clock::Duration wait = kLongestWait;
    if (const auto next = target.nextArrival()) wait = std::min(wait, *next - now);
    if (options.idleExit) {
      const auto left = lastActivity + *options.idleExit - now;
      if (left <= Clock::Duration{0}) return SessionEnd::idle;
      wait = std::min(wait, left);
    }
    fds.clear();
    if (!nobodyThere) fds.push_back({pty.master(), POLLIN, 0});
    if (pty.watchFd() >= 0) fds.push_back({pty.watchFd(), POLLIN, 0});
    if (nobodyThere) wait = std::min<Clock::Duration>(wait, kNobodyThereWait);
    waitOn(fds, wait);
  }
}

}  // namespace romsend::sim
