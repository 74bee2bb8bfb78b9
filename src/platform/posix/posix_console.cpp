#include <unistd.h>

#include <cerrno>

#include "platform/console_device.h"

namespace romsend {

void StdoutConsole::write(std::string_view text) {
  // Written straight to the descriptor, so every item is visible at once.
  while (!broken_ && !text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;  // closed pipe, full disk: go on without a console
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace romsend
