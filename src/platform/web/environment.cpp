#include "platform/environment.h"

namespace romsend {

// The page is all there is: no variables, no user's folder.
std::optional<std::string> SystemVariables::get(std::string_view) { return std::nullopt; }

std::string userSettingsFolder(EnvironmentVariables&) { return {}; }

}  // namespace romsend
