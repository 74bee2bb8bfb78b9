#include "settings/options.h"

namespace romsend {

namespace {

std::string_view nameOf(std::string_view word) {
  return word.substr(0, word.find(optionValueMark));
}

// The text behind "=", or nullopt when the word has no "=".
std::optional<std::string_view> valueOf(std::string_view word) {
  const auto mark = word.find(optionValueMark);
  if (mark == std::string_view::npos) return std::nullopt;
  return word.substr(mark + 1);
}

// A number as typed: decimal digits alone, no more than fit an int.
std::optional<int> wholeNumber(std::string_view text) {
  constexpr std::size_t mostDigits = 9;
  if (text.empty() || text.size() > mostDigits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const ModifierOption* findModifier(std::string_view word) {
  for (const ModifierOption& option : ModifierTable) {
    if (nameOf(word) == option.name) return &option;
  }
  return nullptr;
}

bool appliesTo(const ModifierOption& option, std::string_view job) {
  for (const auto applies : option.jobs) {
    if (applies == job) return true;
  }
  return false;
}

std::optional<std::string> modifierFault(const ModifierOption& option, std::string_view word) {
  const auto value = valueOf(word);
  if (option.flag != nullptr && value) {
    return "Option " + std::string(option.name) + " takes no value";
  }
  if ((option.text != nullptr || option.number != nullptr) && (!value || value->empty())) {
    return "Option " + std::string(option.name) + " needs a value: " + std::string(option.usage);
  }
  if (option.number != nullptr) {
    const auto number = wholeNumber(*value);
    if (!number || *number < option.least || *number > option.most) {
      return "Option " + std::string(option.name) + " takes a number from " +
             std::to_string(option.least) + " to " + std::to_string(option.most) + ": " +
             std::string(option.usage);
    }
  }
  return std::nullopt;
}

void applyModifier(const ModifierOption& option, std::string_view word, Settings& settings) {
  if (option.flag != nullptr) settings.*option.flag = true;
  if (option.text != nullptr) settings.*option.text = std::string(valueOf(word).value_or(""));
  if (option.number != nullptr) {
    settings.*option.number = wholeNumber(valueOf(word).value_or("")).value_or(0);
  }
}

std::optional<std::string> modifiersConflict(const Settings& settings) {
  if (settings.packLimit != 0 && settings.noPack) {
    return "Options --pack and --no-pack contradict each other: give one of them";
  }
  return std::nullopt;
}

}  // namespace romsend
