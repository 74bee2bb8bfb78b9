#pragma once
// The options that may stand anywhere among the words, whichever table
// holds them: those that change a job, those that set what the words set,
// and those that choose the settings file.

#include <optional>
#include <string>
#include <string_view>

#include "settings/named_options.h"
#include "settings/options.h"
#include "settings/settings_file.h"

namespace romsend {

struct OptionRow {
  const ModifierOption* modifier = nullptr;
  const NamedOption* named = nullptr;
  const SettingsFileOption* file = nullptr;

  explicit operator bool() const {
    return modifier != nullptr || named != nullptr || file != nullptr;
  }
  bool operator==(const OptionRow&) const = default;
  std::string_view name() const;
  std::string_view usage() const;  // "--enter=SEQ"
  // Whether it stands alone ("--verify", "--repeat"), and whether it takes
  // a value after "=" ("--port=", "--repeat=5").
  bool standsAlone() const;
  bool takesValue() const;
  // Where the help lists it: of two that contradict each other, the first
  // is named first.
  int order() const;
};

// The row whose name the word holds before any "=", or a row of none.
OptionRow findOptionRow(std::string_view word);

// What is wrong with `word` for its row, or nullopt: a value where it takes
// none ("Option --verify takes no value"), none where it needs one ("Option
// --enter needs a value: --enter=SEQ"), then what its table says of the
// value.
std::optional<std::string> optionFault(const OptionRow& row, std::string_view word);

// Whether the option is for `job` (an option text, or downloadJob).
bool appliesTo(const OptionRow& row, std::string_view job);

}  // namespace romsend
