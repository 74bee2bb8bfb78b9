#include "platform/system_names.h"

namespace romsend {

namespace {

// Every device path is absolute: "/dev/ttyUSB0", "/dev/serial/by-id/...".
constexpr char devicePathStart = '/';
constexpr char directorySeparator = '/';

}  // namespace

bool namesSerialDevice(std::string_view word) {
  return !word.empty() && word.front() == devicePathStart;
}

bool isDirectorySeparator(char c) { return c == directorySeparator; }

char preferredSeparator() { return '/'; }

bool isSystemHelpWord(std::string_view) { return false; }

std::string_view manualPointer() {
  return "The manual page (man romsend) has every rule, the messages and the errors.";
}

const PortNaming& portNaming() {
#ifdef __APPLE__
  // A Mac has no ttyS ports; its adapters are named after their serial
  // number or USB location.
  static constexpr PortNaming naming{"/dev/ttyS0 ... /dev/ttyS3", "/dev/cu.usbserial-1420",
                                     "a serial device by its path, instead of comN"};
#else
  static constexpr PortNaming naming{"/dev/ttyS0 ... /dev/ttyS3", "/dev/ttyUSB0",
                                     "a serial device by its path, instead of comN"};
#endif
  return naming;
}

}  // namespace romsend
