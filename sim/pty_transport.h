#pragma once
// The pseudo-terminal romsend-sim serves on: the master side is ours, the
// slave device is what the program opens as its serial port.

#include <optional>
#include <string>

namespace romsend::sim {

class PseudoTerminal {
 public:
  // Throws std::system_error when the system has no pseudo-terminal to give.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& devicePath() const { return devicePath_; }
  int master() const { return master_; }

  // A symbolic link at `path` to the device, removed again with the
  // terminal. An existing link there is replaced; anything else is left
  // alone and std::system_error thrown.
  void link(const std::string& path);

  // Closes the master side, as an unplugged adapter goes away: the program
  // sees a hang-up, and its reads and writes fail.
  void hangUp();

  // The rate the program set on its side, as far as the system shows it.
  std::optional<unsigned> lineRate() const;

  // Opens and closes of the device by others, where the system reports
  // them (Linux); watchFd() is -1 elsewhere.
  int watchFd() const { return watch_; }
  // Adds the events seen since the last call.
  void takePeerEvents(unsigned& opens, unsigned& closes);

 private:
  int master_ = -1;
  int watch_ = -1;
  std::string devicePath_;
  std::string linkPath_;
};

// The line rate a termios speed code stands for; empty for codes not known.
std::optional<unsigned> baudFromSpeed(unsigned long speedCode);

}  // namespace romsend::sim
