#include "settings/command_line.h"

namespace romsend {
// Placeholder until command-line interpretation lands.
Settings interpretCommandLine(std::string_view commandTail, FileSystem&, Console&) {
  Settings s;
  auto blank = commandTail.find(' ');
  s.hexFileName = s.hexFilePath = std::string(commandTail.substr(0, blank));
  return s;
}
std::optional<std::string> resolveHexFile(const std::string& name, FileSystem&) { return name; }
float parseTrailingNumber(std::string_view) { return 0; }
}  // namespace romsend
