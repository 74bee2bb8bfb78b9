#pragma once
// The settings by the names a settings file gives them ("port",
// "handshake"), and their values as the user reads them back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace romsend {

// Every setting's name, in the order of the help screen's options.
std::vector<std::string_view> settingNames();

// The value as a settings file writes it ("/dev/ttyUSB0", "115200", "no");
// nullopt for a setting without a value in force (no --enter, no --log).
std::optional<std::string> settingValue(std::string_view name, const Settings& settings);

// "./romsend.cfg:3", the settings file's line that gives the setting; empty
// where the file does not give it.
std::string fileLineOf(std::string_view name, const Settings& settings);

// The value in the words of the banner: "port /dev/ttyUSB0", "115200 baud",
// "no handshake".
std::string settingInWords(std::string_view name, const Settings& settings);

}  // namespace romsend
