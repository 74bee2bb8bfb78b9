#include "settings/setting_texts.h"

#include <algorithm>

#include "settings/board_options.h"
#include "settings/named_options.h"
#include "settings/options.h"

namespace romsend {

namespace {

constexpr std::string_view yes = "yes";
constexpr std::string_view no = "no";

std::string yesOrNo(bool flag) { return std::string(flag ? yes : no); }

const NamedOption* namedOptionOf(std::string_view name) {
  for (const NamedOption& option : NamedOptionTable) {
    if (settingNameOf(option.name) == name) return &option;
  }
  return nullptr;
}

// The modifier that sets the flag `name`, where the setting is one.
const ModifierOption* flagOf(std::string_view name) {
  for (const ModifierOption& option : ModifierTable) {
    if (settingNameOf(option.name) == name && option.flag != nullptr) return &option;
  }
  return nullptr;
}

// The modifier that takes the setting's text or number.
const ModifierOption* valueOptionOf(std::string_view name) {
  for (const ModifierOption& option : ModifierTable) {
    if (settingNameOf(option.name) == name &&
        (option.text != nullptr || option.number != nullptr)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string_view> settingNames() {
  std::vector<std::string_view> names;
  const auto add = [&names](std::string_view option) {
    const std::string_view name = settingNameOf(option);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const NamedOption& option : NamedOptionTable) add(option.name);
  for (const ModifierOption& option : ModifierTable) add(option.name);
  return names;
}

std::optional<std::string> settingValue(std::string_view name, const Settings& settings) {
  if (const NamedOption* named = namedOptionOf(name)) {
    return namedValueText(named->setting, settings);
  }
  // Left to the chip where neither --pack=N nor --no-pack says.
  if (name == "pack") {
    if (settings.noPack) return std::string(no);
    if (settings.packLimit == 0) return std::nullopt;
  }
  if (name == "handshake") return yesOrNo(!settings.noHandshake);
  if (name == "board" && settings.boardName.empty()) return std::string(noBoardName);
  if (const ModifierOption* option = valueOptionOf(name)) {
    if (option->text != nullptr && !(settings.*option->text).empty()) return settings.*option->text;
    if (option->number != nullptr && settings.*option->number != 0) {
      return std::to_string(settings.*option->number);
    }
  }
  if (const ModifierOption* flag = flagOf(name)) return yesOrNo(settings.*flag->flag);
  return std::nullopt;
}

std::string fileLineOf(std::string_view name, const Settings& settings) {
  const SettingOrigin origin = settings.originOf(name);
  if (origin.source != SettingOrigin::Source::file) return {};
  return settings.settingsFile + ":" + std::to_string(origin.line);
}

std::string settingInWords(std::string_view name, const Settings& settings) {
  const std::string value = settingValue(name, settings).value_or("");
  if (name == "baud") return value + " baud";
  if (name == "crystal") return value + " Mhz";
  if (name == "chip") return value;
  if (value == yes) return std::string(name);
  if (value == no) return "no " + std::string(name);
  return std::string(name) + " " + value;
}

}  // namespace romsend
