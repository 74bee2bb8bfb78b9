#pragma once
// The process's environment variables, which only the system knows, and
// where they put the user's own settings of this program.

#include <optional>
#include <string>
#include <string_view>

namespace romsend {

class EnvironmentVariables {
 public:
  virtual ~EnvironmentVariables() = default;
  // The variable's value; nullopt where it is not set.
  virtual std::optional<std::string> get(std::string_view name) = 0;
};

// The process's own, by the rules of the system the program was built for
// (on Windows in UTF-8; the browser has none).
class SystemVariables final : public EnvironmentVariables {
 public:
  std::optional<std::string> get(std::string_view name) override;
};

// An environment without a variable: for runs that read no user's files.
class NoVariables final : public EnvironmentVariables {
 public:
  std::optional<std::string> get(std::string_view) override { return std::nullopt; }
};

inline EnvironmentVariables& noVariables() {
  static NoVariables none;
  return none;
}

// The folder of this program's settings for the user the variables tell
// of, with its last separator, by the rules of the system the program was
// built for: POSIX $XDG_CONFIG_HOME/romsend/, else $HOME/.config/romsend/;
// Windows %APPDATA%\romsend\. Empty where the variables name none.
std::string userSettingsFolder(EnvironmentVariables& variables);

}  // namespace romsend
