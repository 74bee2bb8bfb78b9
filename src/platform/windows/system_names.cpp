#include "platform/system_names.h"

#include "platform/windows/port_names.h"

namespace romsend {

namespace {

// The device paths of POSIX systems: a word that begins so still names a
// device (one that is not there), so that a command line written for Linux
// never downloads through com1 by accident.
constexpr char posixDevicePathStart = '/';
// "\" and "/" separate folders; "C:" ends a drive.
constexpr std::string_view directorySeparators = "\\/:";
// What every Windows command answers with its help.
constexpr std::string_view helpWord = "/?";

}  // namespace

bool namesSerialDevice(std::string_view word) {
  return isNumberedPort(word) || namesDevice(word) ||
         (!word.empty() && word.front() == posixDevicePathStart);
}

bool isDirectorySeparator(char c) { return directorySeparators.find(c) != std::string_view::npos; }

char preferredSeparator() { return '\\'; }

bool isSystemHelpWord(std::string_view word) { return word == helpWord; }

std::string_view manualPointer() {
  return "romsend.txt, beside romsend.exe, has every rule, the messages and the errors.";
}

const PortNaming& portNaming() {
  static constexpr PortNaming naming{"\\\\.\\COM1 ... \\\\.\\COM4", "COM5",
                                     "any other port by its name, instead of comN"};
  return naming;
}

}  // namespace romsend
