#include "pty_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <string>

namespace romsend::sim {
namespace {

using std::chrono::milliseconds;

// The longest poll, so that a stop request is seen soon even when a signal
// slips in just before poll starts.
constexpr milliseconds kLongestWait{50};
// While nobody holds the device the master reports a hang-up at once, so
// it is looked at again after this pause instead.
constexpr milliseconds kNobodyThereWait{2};
constexpr std::size_t kReadChunk = 256;

struct Pending {
  Clock::Duration due;
  std::string text;
};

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

int pollMillis(Clock::Duration wait) {
  const auto ms = std::chrono::ceil<milliseconds>(wait).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, kLongestWait.count()));
}

}  // namespace

SessionEnd serveSession(PseudoTerminal& pty, IspLoader& loader, const SessionOptions& options,
                        const volatile std::sig_atomic_t& stop, Clock& clock) {
  std::deque<Pending> output;
  const auto enqueue = [&](std::string text, Clock::Duration due) {
    if (text.empty()) return;
    // One line back to the program: nothing overtakes what is already waiting.
    if (!output.empty()) due = std::max(due, output.back().due);
    output.push_back({due, std::move(text)});
  };

  unsigned opens = 0;
  unsigned closes = 0;
  bool peerSeen = false;
  auto lastActivity = clock.now();
  std::array<char, kReadChunk> buffer;

  for (;;) {
    if (stop != 0) return SessionEnd::stopRequested;
    pty.takePeerEvents(opens, closes);
    if (opens > 0) peerSeen = true;
    auto now = clock.now();
    while (!output.empty() && output.front().due <= now) {
      writeAll(pty.master(), output.front().text);
      output.pop_front();
    }

    pollfd probe{pty.master(), POLLIN, 0};
    ::poll(&probe, 1, 0);
    if (probe.revents & POLLIN) {
      const ssize_t n = ::read(pty.master(), buffer.data(), buffer.size());
      if (n > 0) {
        peerSeen = true;
        loader.setHostRate(pty.lineRate().value_or(0));
        now = clock.now();
        lastActivity = now;
        for (ssize_t i = 0; i < n; ++i) {
          const LoaderOutput out = loader.receive(static_cast<std::uint8_t>(buffer[i]));
          enqueue(out.echo, now);
          enqueue(out.answer, now + workTime(out, options.timing));
        }
        continue;
      }
    }
    const bool nobodyThere = (probe.revents & (POLLHUP | POLLERR)) != 0;
    if (!nobodyThere) peerSeen = true;
    const bool watchedClosed = pty.watchFd() < 0 || opens <= closes;
    if (peerSeen && nobodyThere && watchedClosed) return SessionEnd::portClosed;

    Clock::Duration wait = kLongestWait;
    if (!output.empty()) wait = std::min(wait, output.front().due - now);
    if (options.idleExit) {
      const auto left = lastActivity + *options.idleExit - now;
      if (left <= Clock::Duration{0}) return SessionEnd::idle;
      wait = std::min(wait, left);
    }
    if (nobodyThere) {
      wait = std::min<Clock::Duration>(wait, kNobodyThereWait);
      pollfd watch{pty.watchFd(), POLLIN, 0};
      ::poll(&watch, pty.watchFd() >= 0 ? 1 : 0, pollMillis(wait));
    } else {
      std::array<pollfd, 2> fds{pollfd{pty.master(), POLLIN, 0}, pollfd{pty.watchFd(), POLLIN, 0}};
      ::poll(fds.data(), pty.watchFd() >= 0 ? 2 : 1, pollMillis(wait));
    }
  }
}

}  // namespace romsend::sim
