#include "platform/machine.h"

#include <unistd.h>

#include <array>

namespace romsend {

namespace {

// POSIX allows host names of up to 255 bytes.
constexpr std::size_t longestHostName = 256;

}  // namespace

std::string SystemMachine::name() {
  std::array<char, longestHostName + 1> text{};
  if (::gethostname(text.data(), longestHostName) != 0) return {};
  return text.data();
}

}  // namespace romsend
