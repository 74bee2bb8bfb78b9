#include "platform/system_names.h"

#include "platform/web/web_serial_device.h"

namespace romsend {

namespace {

// The page's files have plain names; a "/" still ends a folder, so that a
// name with one finds no file instead of a wrong one.
constexpr char directorySeparator = '/';

}  // namespace

bool namesSerialDevice(std::string_view word) { return namesWebSerialPort(word); }

bool isDirectorySeparator(char c) { return c == directorySeparator; }

bool isSystemHelpWord(std::string_view) { return false; }

std::string_view manualPointer() {
  return "The manual page, romsend.1 beside the program's sources, has every rule, the messages "
         "and the errors.";
}

const PortNaming& portNaming() {
  static constexpr PortNaming naming{"(none in the browser)", "webserial",
                                     "the port chosen with the page's Connect button"};
  return naming;
}

}  // namespace romsend
