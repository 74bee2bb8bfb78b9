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
  if (option.text != nullptr && (!value || value->empty())) {
    return "Option " + std::string(option.name) + " needs a value: " + std::string(option.usage);
  }
  return std::nullopt;
}

void applyModifier(const ModifierOption& option, std::string_view word, Settings& settings) {
  if (option.flag != nullptr) settings.*option.flag = true;
  if (option.text != nullptr) settings.*option.text = std::string(valueOf(word).value_or(""));
}

}  // namespace romsend
