#pragma once
// The settings file, romsend.cfg: what a user would otherwise type on every
// run. Lines `name = value`, a name being an option's without its dashes
// ("port = /dev/ttyUSB0", "handshake = no"), # comments and blank lines.
// It sets only what the options can set: no other file, no command.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace romsend {

inline constexpr std::string_view settingsFileName = "romsend.cfg";

// The options that say which settings file is read; they apply to every job.
struct SettingsFileOption {
  std::string_view name;
  std::string_view usage;
  std::string_view about;  // for the help screen
  bool takesValue;         // otherwise a flag
};

inline constexpr std::array<SettingsFileOption, 2> SettingsFileOptions{{
    {"--config", "--config=FILE", "the settings from FILE instead of a romsend.cfg", true},
    {"--no-config", "--no-config", "read no settings file", false},
}};


// Where a settings file is looked for, in order: the current folder, then
// the user's folder for this program's settings, where the environment
// names one.
std::vector<std::string> settingsFilePlaces(EnvironmentVariables& variables);

// A line of the file as the option it stands for.
struct FileSetting {
  int line = 0;
  std::string name;   // "handshake"
  std::string value;  // as written: "no"
  // The option word: "--no-handshake", "--port=com2"; empty where the line
  // asks for the default of an option that has no word for it ("json = no").
  std::string word;
};

struct SettingsFile {
  std::string name;  // as found or named; empty: none was read
  std::vector<FileSetting> settings;
  // The first thing wrong with it, as "NAME:LINE: what is wrong" ("NAME:
  // what is wrong" for the whole file).
  std::optional<std::string> fault;
};

// The first of `places` that is there, read: a place where nothing is
// there is passed over, but one that cannot be read is a fault. `named`: a
// file that --config named, which must be there.
SettingsFile readSettingsFile(FileSystem& files, const std::vector<std::string>& places,
                              bool named);

// The settings of a file's text, read as the file `name`.
SettingsFile parseSettings(std::string_view name, std::string_view text);

}  // namespace romsend
