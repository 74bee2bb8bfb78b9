#include "settings/settings_file.h"

#include <algorithm>

#include "platform/system_names.h"
#include "settings/option_rows.h"

namespace romsend {

namespace {

// A settings file is a few lines; anything much longer is some other file.
constexpr std::size_t largestSettingsFile = 64 * 1024;
// Notepad begins a UTF-8 file with one.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr char nameValueMark = '=';
constexpr char commentMark = '#';
constexpr std::string_view blanks = " \t";
constexpr std::string_view optionStart = "--";
constexpr std::string_view sayNo = "no-";
constexpr std::string_view yes = "yes";
constexpr std::string_view no = "no";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

// The line without its comment: a # that begins it or follows a blank, so
// that a file's name may still hold one ("log = runs#2.log").
std::string_view withoutComment(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == commentMark &&
        (at == 0 || blanks.find(line[at - 1]) != std::string_view::npos)) {
      return line.substr(0, at);
    }
  }
  return line;
}

OptionRow rowNamed(std::string_view name) {
  const OptionRow row = findOptionRow(std::string(optionStart) + std::string(name));
  // The settings file is chosen on the command line alone.
  return row.file != nullptr ? OptionRow{} : row;
}

// The option word a line stands for, or what is wrong with it.
struct LineMeaning {
  std::string word;
  std::optional<std::string> fault;
};

// The options' checks name the option as the command line writes it; a
// file's line is named as the file writes it ("baud = 56000").
std::string asFileLine(std::string fault, std::string_view word, std::string_view name,
                       std::string_view value) {
  const std::string asTyped = "Option " + std::string(word);
  const std::string asOption = "Option " + std::string(optionStart) + std::string(name);
  if (fault.starts_with(asTyped)) {
    return std::string(name) + " = " + std::string(value) + fault.substr(asTyped.size());
  }
  if (fault.starts_with(asOption)) return std::string(name) + fault.substr(asOption.size());
  return fault;
}

LineMeaning meaningOf(std::string_view name, std::string_view value) {
  const OptionRow itself = rowNamed(name);
  const OptionRow saysNo = rowNamed(std::string(sayNo) + std::string(name));
  if (name.starts_with(sayNo) && rowNamed(name.substr(sayNo.size()))) {
    return {{},
            "Unknown setting " + std::string(name) + ": write " +
                std::string(name.substr(sayNo.size())) + " = no"};
  }
  if (!itself && !saysNo) {
    return {{},
            "Unknown setting " + std::string(name) +
                ": a setting is an option's name without --, as romsend --help lists them"};
  }
  const std::string option = std::string(optionStart) + std::string(name);
  if (value == yes && itself && itself.standsAlone()) return {option, std::nullopt};
  if (value == no && saysNo) {
    return {std::string(optionStart) + std::string(sayNo) + std::string(name), std::nullopt};
  }
  if (value == no && itself && itself.standsAlone()) return {{}, std::nullopt};
  if (!itself || !itself.takesValue()) {
    return {{}, std::string(name) + " is yes or no"};
  }
  const std::string word = option + nameValueMark + std::string(value);
  if (auto fault = optionFault(itself, word)) {
    return {{}, asFileLine(*fault, word, name, value)};
  }
  return {word, std::nullopt};
}

std::string located(std::string_view file, int line, std::string_view text) {
  return std::string(file) + ":" + std::to_string(line) + ": " + std::string(text);
}

}  // namespace



std::vector<std::string> settingsFilePlaces(EnvironmentVariables& variables) {
  std::vector<std::string> places{std::string(".") + preferredSeparator() +
                                  std::string(settingsFileName)};
  const std::string userFolder = userSettingsFolder(variables);
  if (!userFolder.empty()) places.push_back(userFolder + std::string(settingsFileName));
  return places;
}

SettingsFile readSettingsFile(FileSystem& files, const std::vector<std::string>& places,
                              bool named) {
  for (const std::string& place : places) {
    std::unique_ptr<ByteReader> reader;
    const auto cannotBeRead = [&place](std::string_view why) {
      return SettingsFile{place, {}, place + ": cannot be read: " + std::string(why)};
    };
    // Found is there at all: a folder of that name is a fault, not nothing.
    if (!files.exists(place)) {
      if (named) return cannotBeRead("no such file");
      continue;
    }
    switch (files.openForReading(place, reader)) {
      case OpenStatus::ok:
        break;
      case OpenStatus::notFound:
        if (named) return cannotBeRead("no such file");
        continue;
      case OpenStatus::permissionDenied:
        return cannotBeRead("permission denied");
      case OpenStatus::failed:
        return cannotBeRead("not a file that can be read");
    }
    std::string text;
    for (int byte = reader->get(); byte != ByteReader::endOfFile; byte = reader->get()) {
      if (text.size() == largestSettingsFile) {
        return {place, {}, place + ": too long for a settings file"};
      }
      text.push_back(static_cast<char>(byte));
    }
    if (reader->failed()) return cannotBeRead("reading failed");
    return parseSettings(place, text);
  }
  return {};
}

SettingsFile parseSettings(std::string_view name, std::string_view text) {
  SettingsFile file{std::string(name), {}, std::nullopt};
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trimmed(withoutComment(line));
    if (line.empty()) continue;
    const auto mark = line.find(nameValueMark);
    const std::string_view settingName = trimmed(line.substr(0, mark));
    if (mark == std::string_view::npos || settingName.empty()) {
      file.fault = located(name, number, "Not a setting: write name = value");
      return file;
    }
    const std::string_view value = trimmed(line.substr(mark + 1));
    bool again = false;
    for (const FileSetting& earlier : file.settings) {
      if (earlier.name != settingName) continue;
      again = true;
      if (earlier.value == value) continue;
      file.fault =
          located(name, number,
                  std::string(settingName) + " given twice: " + earlier.value + " on line " +
                      std::to_string(earlier.line) + ", and " + std::string(value));
      return file;
    }
    if (again) continue;  // the same once more
    LineMeaning meaning = meaningOf(settingName, value);
    if (meaning.fault) {
      file.fault = located(name, number, *meaning.fault);
      return file;
    }
    file.settings.push_back(
        {number, std::string(settingName), std::string(value), std::move(meaning.word)});
  }
  return file;
}

}  // namespace romsend
