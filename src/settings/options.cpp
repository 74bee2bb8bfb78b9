#include "settings/options.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/system_names.h"
#include "settings/command_line.h"
#include "settings/production_options.h"

namespace romsend {

namespace {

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

const JobOption* findJobOption(std::string_view word) {
  for (const JobOption& job : JobOptions) {
    if (word == job.option) return &job;
  }
  return nullptr;
}

JobWords jobWords(std::string_view job) {
  const JobOption* option = findJobOption(job);
  return option != nullptr ? option->words : JobWords::hexFile;
}

std::string_view settingNameOf(std::string_view optionName) {
  constexpr std::string_view optionStart = "--";
  constexpr std::string_view sayNo = "no-";
  std::string_view name = optionName.substr(0, optionName.find(optionValueMark));
  if (name.starts_with(optionStart)) name.remove_prefix(optionStart.size());
  if (name.starts_with(sayNo)) name.remove_prefix(sayNo.size());
  return name;
}


std::optional<std::string> modifierValueFault(const ModifierOption& option,
                                              std::string_view value) {
  if (option.check != nullptr) {
    if (auto fault = option.check(value)) return fault;
  }
  if (option.number != nullptr) {
    const auto number = wholeNumber(value);
    if (!number || *number < option.least || *number > option.most) {
      return "Option " + std::string(option.name) + " takes a number from " +
             std::to_string(option.least) + " to " + std::to_string(option.most) + ": " +
             std::string(option.usage);
    }
  }
  return std::nullopt;
}

std::optional<std::string> repeatFault(std::string_view name, std::string_view earlier,
                                       std::string_view word) {
  if (optionValueOf(earlier) == optionValueOf(word)) return std::nullopt;
  return "Option " + std::string(name) + " given twice: " + std::string(earlier) + " and " +
         std::string(word);
}

void applyModifier(const ModifierOption& option, std::string_view word, Settings& settings) {
  if (option.flag != nullptr) settings.*option.flag = option.flagValue;
  if (option.text != nullptr) settings.*option.text = std::string(optionValueOf(word).value_or(""));
  if (option.number != nullptr && optionValueOf(word)) {
    settings.*option.number = wholeNumber(optionValueOf(word).value_or("")).value_or(0);
  }
}

std::optional<ModifiersConflict> modifiersConflict(const Settings& settings) {
  // Where the number goes comes with the file it is kept in.
  for (const auto& [given, name] :
       {std::pair{!settings.serialFile.empty(), std::string_view("--serial-file")},
        std::pair{!settings.serialStart.empty(), std::string_view("--serial-start")}}) {
    if (given && settings.serial.empty()) {
      return ModifiersConflict{name, "Option " + std::string(name) +
                                         " needs --serial=ADDR:BYTES:FORM: where the number goes"};
    }
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view chipWords = "write the chip alone: T89C51RD2 or P89C51RD+";
constexpr std::string_view exampleRate = "57600";
constexpr std::string_view exampleFile = "myfile.hex";
// avrdude's -U: memory:operation:file[:format], a format of one letter.
constexpr char fieldMark = ':';
constexpr std::size_t fileField = 2;

bool isNumber(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789.") == std::string_view::npos &&
         word.find_first_of("0123456789") != std::string_view::npos;
}

std::string portWay(std::string_view value) {
  const std::string port =
      namesPort(value) ? std::string(value) : "com1 or " + std::string(portNaming().otherExample);
  return "write the port alone, after the file: " + port;
}

// The file of "flash:w:blink.hex:i", which may hold a drive's colon.
std::string fileOfOperation(std::string_view value) {
  std::vector<std::string_view> fields = splitAt(value, fieldMark);
  if (fields.size() <= fileField) return std::string(exampleFile);
  if (fields.size() > fileField + 1 && fields.back().size() == 1) fields.pop_back();
  std::string file(fields[fileField]);
  for (std::size_t i = fileField + 1; i < fields.size(); ++i) {
    file += fieldMark;
    file += fields[i];
  }
  return file;
}

}  // namespace

std::optional<std::string> otherFlashersWay(std::string_view option, std::string_view value) {
  if (option == "-b") {
    return "write " + std::string(isNumber(value) ? value : exampleRate) + " baud";
  }
  if (option == "-P") return portWay(value);
  // esptool's port, or avrdude's part.
  if (option == "-p") return namesPort(value) ? portWay(value) : std::string(chipWords);
  if (option == "-c") return "romsend is its own programmer; " + std::string(chipWords);
  if (option == "-U") return "the HEX file comes first: romsend " + fileOfOperation(value);
  return std::nullopt;
}

}  // namespace romsend
