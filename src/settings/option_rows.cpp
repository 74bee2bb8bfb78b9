#include "settings/option_rows.h"

namespace romsend {

namespace {

template <typename Table>
int indexIn(const Table& table, const typename Table::value_type* row) {
  return static_cast<int>(row - table.data());
}

}  // namespace

std::string_view OptionRow::name() const {
  if (named != nullptr) return named->name;
  if (modifier != nullptr) return modifier->name;
  if (file != nullptr) return file->name;
  return {};
}

std::string_view OptionRow::usage() const {
  if (named != nullptr) return named->usage;
  if (modifier != nullptr) return modifier->usage;
  if (file != nullptr) return file->usage;
  return {};
}

bool OptionRow::standsAlone() const {
  if (named != nullptr) return !named->takesValue;
  if (modifier != nullptr) return modifier->flag != nullptr;
  return file != nullptr && !file->takesValue;
}

bool OptionRow::takesValue() const {
  if (named != nullptr) return named->takesValue;
  if (modifier != nullptr) return modifier->text != nullptr || modifier->number != nullptr;
  return file != nullptr && file->takesValue;
}

int OptionRow::order() const {
  if (named != nullptr) return indexIn(NamedOptionTable, named);
  if (modifier != nullptr) {
    return static_cast<int>(NamedOptionTable.size()) + indexIn(ModifierTable, modifier);
  }
  return static_cast<int>(NamedOptionTable.size() + ModifierTable.size()) +
         indexIn(SettingsFileOptions, file);
}

OptionRow findOptionRow(std::string_view word) {
  const std::string_view name = optionNameOf(word);
  for (const NamedOption& option : NamedOptionTable) {
    if (option.name == name) return {.named = &option};
  }
  for (const ModifierOption& option : ModifierTable) {
    if (option.name == name) return {.modifier = &option};
  }
  for (const SettingsFileOption& option : SettingsFileOptions) {
    if (option.name == name) return {.file = &option};
  }
  return {};
}

std::optional<std::string> optionFault(const OptionRow& row, std::string_view word) {
  const auto value = optionValueOf(word);
  const std::string option = "Option " + std::string(row.name());
  if (!row.takesValue() && value) return option + " takes no value";
  if (row.takesValue() && (value ? value->empty() : !row.standsAlone())) {
    return option + " needs a value: " + std::string(row.usage());
  }
  if (!value) return std::nullopt;
  if (row.named != nullptr) return namedValueFault(*row.named, word);
  if (row.modifier != nullptr) return modifierValueFault(*row.modifier, *value);
  return std::nullopt;
}

bool appliesTo(const OptionRow& row, std::string_view job) {
  // It shows what every option sets; the settings file is every job's.
  if (job == settingsJob || row.file != nullptr) return true;
  const auto jobs = row.named != nullptr ? row.named->jobs : row.modifier->jobs;
  for (const auto applies : jobs) {
    if (applies == job) return true;
  }
  return false;
}

}  // namespace romsend
