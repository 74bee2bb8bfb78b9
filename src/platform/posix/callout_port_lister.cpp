#include "platform/posix/callout_port_lister.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/posix/directory.h"

namespace romsend {

std::optional<std::vector<std::string>> SystemDirectoryNames::namesIn(
    const std::string& directory) {
  Directory dir(directory);
  if (!dir.isOpen()) return std::nullopt;
  std::vector<std::string> names;
  while (auto name = dir.next()) {
    if (*name != "." && *name != "..") names.push_back(std::move(*name));
  }
  return names;
}

std::optional<std::vector<SerialPortInfo>> CalloutPortLister::listPorts() {
  const auto names = names_.namesIn(deviceDirectory);
  if (!names) return std::nullopt;
  std::vector<SerialPortInfo> ports;
  for (const std::string& name : *names) {
    if (name.rfind(calloutPrefix, 0) != 0) continue;
    SerialPortInfo port;
    port.path = std::string(deviceDirectory) + "/" + name;
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
  return ports;
}

}  // namespace romsend
