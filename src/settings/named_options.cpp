#include "settings/named_options.h"

#include <algorithm>

#include "platform/system_names.h"
#include "run/console.h"
#include "serial/serial_port.h"
#include "settings/chip_table.h"
#include "settings/command_line.h"
#include "settings/nearest_float.h"
#include "settings/production_options.h"

namespace romsend {

namespace {

// A number as the words write one: digits, and at most one point among them.
std::optional<float> decimalValue(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find_first_of("0123456789") == std::string_view::npos ||
      std::count(text.begin(), text.end(), '.') > 1) {
    return std::nullopt;
  }
  return nearestFloat(text);
}

std::optional<int> chipRowNamed(std::string_view name) {
  for (std::size_t row = 0; row < ChipTable.size(); ++row) {
    if (upperCaseLetters(name) == ChipTable[row].displayName) return static_cast<int>(row);
  }
  return std::nullopt;
}

std::string chipNames() {
  std::string names;
  for (std::size_t row = 0; row < ChipTable.size(); ++row) {
    if (row > 0) names += row + 1 == ChipTable.size() ? " or " : ", ";
    names += ChipTable[row].displayName;
  }
  return names;
}

// A number as the console shows it, without its sign position.
std::string plainNumber(float value) { return formatNumber(value).substr(1); }

}  // namespace


std::optional<std::string> namedValueFault(const NamedOption& option, std::string_view word) {
  const std::string name(option.name);
  const auto value = optionValueOf(word);
  if (!value) return std::nullopt;
  const std::string given = "Option " + std::string(word);
  switch (option.setting) {
    case NamedSetting::port:
      if (namesOnePort(*value)) return std::nullopt;
      return "Option " + name + ": " + std::string(*value) + " names no port: com1 to com4 or " +
             std::string(portNaming().otherExample);
    case NamedSetting::baud: {
      const auto rate = decimalValue(*value);
      if (rate && isListedRate(*rate)) return std::nullopt;
      return given + " is not a rate the port can take: the rates are" + ratesText();
    }
    case NamedSetting::crystal: {
      const auto mhz = decimalValue(*value);
      if (!mhz) return given + ": give the crystal in MHz, e.g. " + name + "=11.0592";
      if (crystalInRange(*mhz)) return std::nullopt;
      return given + " is out of range: " + crystalRangeText();
    }
    case NamedSetting::chip:
      if (chipRowNamed(*value)) return std::nullopt;
      return given + ": the chip is " + chipNames();
    case NamedSetting::secure:
      break;
  }
  return std::nullopt;
}

void applyNamedOption(const NamedOption& option, std::string_view word, Settings& settings) {
  const std::string_view value = optionValueOf(word).value_or("");
  switch (option.setting) {
    case NamedSetting::port:
      // A device as its name stands, a PC port as its keyword.
      settings.portName = namesSerialDevice(value) ? std::string(value) : lowerCaseLetters(value);
      return;
    case NamedSetting::baud:
      settings.baudRate = decimalValue(value).value_or(settings.baudRate);
      return;
    case NamedSetting::crystal:
      settings.crystalMhz = decimalValue(value).value_or(settings.crystalMhz);
      return;
    case NamedSetting::chip:
      settings.chipIndex = chipRowNamed(value).value_or(settings.chipIndex);
      return;
    case NamedSetting::secure:
      settings.secure = true;
      return;
  }
}

std::string namedValueText(NamedSetting setting, const Settings& settings) {
  switch (setting) {
    case NamedSetting::port:
      return settings.portName;
    case NamedSetting::baud:
      return plainNumber(settings.baudRate);
    case NamedSetting::crystal:
      return plainNumber(settings.crystalMhz);
    case NamedSetting::chip:
      return std::string(ChipTable[static_cast<std::size_t>(settings.chipIndex)].displayName);
    case NamedSetting::secure:
      return settings.secure ? "yes" : "no";
  }
  return {};
}

}  // namespace romsend
