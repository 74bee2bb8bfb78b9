#include "platform/environment.h"

#include <cstdlib>

namespace romsend {

namespace {

constexpr std::string_view programFolder = "romsend/";
// The XDG base directory rules: a relative path in the variable is no
// path, and the default is .config in the home folder.
constexpr std::string_view configHomeVariable = "XDG_CONFIG_HOME";
constexpr std::string_view homeVariable = "HOME";
constexpr std::string_view defaultConfigFolder = ".config/";

std::string withSeparator(std::string folder) {
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::optional<std::string> SystemVariables::get(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string userSettingsFolder(EnvironmentVariables& variables) {
  if (const auto configHome = variables.get(configHomeVariable);
      configHome && configHome->starts_with('/')) {
    return withSeparator(*configHome) + std::string(programFolder);
  }
  const auto home = variables.get(homeVariable);
  if (!home || home->empty()) return {};
  return withSeparator(*home) + std::string(defaultConfigFolder) + std::string(programFolder);
}

}  // namespace romsend
