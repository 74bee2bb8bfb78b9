#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/console_device.h"

namespace romsend {

namespace {

int descriptorOf(StandardStream stream) {
  return stream == StandardStream::error ? STDERR_FILENO : STDOUT_FILENO;
}

// A terminal that says it cannot move its cursor.
constexpr std::string_view dumbTerminal = "dumb";

bool takesCursorMovements(int fd) {
  if (::isatty(fd) != 1) return false;
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::string_view(type) != dumbTerminal;
}

}  // namespace

StdoutConsole::StdoutConsole(StandardStream stream)
    : stream_(stream), terminal_(takesCursorMovements(descriptorOf(stream))) {}

void StdoutConsole::write(std::string_view text) {
  const int fd = descriptorOf(stream_);
  // Written straight to the descriptor, so every item is visible at once.
  while (!broken_ && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;  // closed pipe, full disk: go on without a console
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace romsend
