#include "settings/modifier_words.h"

namespace romsend {

namespace {

constexpr char wordSeparator = ' ';
constexpr std::string_view verifyWord = "--verify";
constexpr std::string_view rangeStart = "--range=";

}  // namespace

ModifiedTail takeModifierWords(std::string_view commandTail) {
  ModifiedTail result;
  bool first = true;
  for (std::size_t start = 0; start <= commandTail.size();) {
    const auto end = std::min(commandTail.find(wordSeparator, start), commandTail.size());
    const std::string_view word = commandTail.substr(start, end - start);
    start = end + 1;
    if (word == verifyWord) {
      result.modifiers.verify = true;
    } else if (word.starts_with(rangeStart)) {
      result.modifiers.range = word.substr(rangeStart.size());
    } else {
      if (!first) result.rest += wordSeparator;
      result.rest += word;
      first = false;
    }
  }
  return result;
}

}  // namespace romsend
