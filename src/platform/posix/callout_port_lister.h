#pragma once
// The serial ports of a Mac by their names in /dev alone, for a build
// without libserialport: each port's call-out device, /dev/cu.*, the side
// that opens without waiting for a carrier (its /dev/tty.* twin waits).

#include <optional>
#include <string>
#include <vector>

#include "platform/port_list.h"

namespace romsend {

// The names of a directory's entries, "." and ".." left out; no value when
// the directory cannot be read.
class DirectoryNames {
 public:
  virtual ~DirectoryNames() = default;
  virtual std::optional<std::vector<std::string>> namesIn(const std::string& directory) = 0;
};

// The system's own directories.
class SystemDirectoryNames final : public DirectoryNames {
 public:
  std::optional<std::vector<std::string>> namesIn(const std::string& directory) override;
};

class CalloutPortLister final : public PortLister {
 public:
  static constexpr const char* deviceDirectory = "/dev";
  static constexpr const char* calloutPrefix = "cu.";

  explicit CalloutPortLister(DirectoryNames& names) : names_(names) {}

  std::optional<std::vector<SerialPortInfo>> listPorts() override;

 private:
  DirectoryNames& names_;
};

}  // namespace romsend
