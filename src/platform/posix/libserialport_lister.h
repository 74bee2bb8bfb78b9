#pragma once
// The machine's serial ports through libserialport, with the stable names
// that udev keeps in /dev/serial/by-id.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_list.h"

namespace romsend {

class LibserialportLister final : public PortLister {
 public:
  // Where udev puts one link per USB serial adapter, named after its
  // vendor, product and serial number; absent on machines without udev.
  static constexpr const char* defaultByIdDirectory = "/dev/serial/by-id";

  explicit LibserialportLister(std::filesystem::path byIdDirectory = defaultByIdDirectory);

  std::optional<std::vector<SerialPortInfo>> listPorts() override;

  // The link of the by-id directory that resolves to the same file as
  // `devicePath`, spelled as the directory followed by the link's name; with
  // several, the first by name. No value when no link leads there.
  std::optional<std::string> byIdNameOf(const std::string& devicePath) const;

 private:
  std::filesystem::path byIdDirectory_;
};

}  // namespace romsend
