#pragma once
// How the system the program was built for names things on a command line:
// its serial devices, and where the folders of a file name end. The settings
// ask here instead of knowing the system.

#include <cstddef>
#include <string>
#include <string_view>

namespace romsend {

// True when a word after the file name names the serial device itself
// (POSIX: "/dev/ttyUSB0"; Windows: "COM12", "\\.\COM12"). Such a word is the
// port, and takes no part in the keyword searches.
bool namesSerialDevice(std::string_view word);

// True for a character that ends a file name's directory part ("/" on
// POSIX; "\", "/" and the drive's ":" on Windows).
bool isDirectorySeparator(char c);

// The separator this system writes between folders ("/"; "\" on Windows).
char preferredSeparator();

// How long the directory part of a name is: up to and with its last
// separator ("C:\work\" of "C:\work\blink.hex", "D:" of "D:blink.hex"); 0
// when it has none. Every split of a path into folder and name goes here.
inline std::size_t folderPartLength(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (isDirectorySeparator(name[i - 1])) return i;
  }
  return 0;
}

// The name beside a file in its own folder that the file is written under
// before it takes its own name: ".blink.hex" + mark beside "blink.hex",
// hidden where a leading dot hides, and plainly ours.
inline std::string hiddenBeside(std::string_view path, std::string_view mark) {
  const std::size_t nameStart = folderPartLength(path);
  std::string hidden(path.substr(0, nameStart));
  hidden += '.';
  hidden += path.substr(nameStart);
  hidden += mark;
  return hidden;
}

// True for a word that asks for help on this system beyond -h and --help
// (Windows: "/?").
bool isSystemHelpWord(std::string_view word);

// The help screen's last line: where every rule, message and error is
// written down on this system.
std::string_view manualPointer();

// How the help screen and the plain words after a report name this
// system's serial ports.
struct PortNaming {
  std::string_view pcPorts;       // what com1 ... com4 open
  std::string_view otherExample;  // a port named outright
  std::string_view otherAbout;
};
const PortNaming& portNaming();

}  // namespace romsend
