#include "completion_model.h"

#include <algorithm>
#include <string_view>

#include "run/jobs.h"
#include "serial/line_sequence.h"
#include "serial/serial_port.h"
#include "settings/chip_table.h"
#include "settings/command_line.h"
#include "settings/board_options.h"
#include "settings/option_rows.h"
#include "settings/options.h"

namespace romsend::completion {

namespace {

// The serial devices by the names the systems give them: Linux's built-in
// ports, USB adapters and CDC ACM devices, its links by adapter, and a Mac's
// call-out devices. Globbed at completion time; nothing is opened.
const std::vector<std::string> serialDevicePatterns{
    "/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/serial/by-id/*", "/dev/cu.*"};

// A placeholder that names a file ("FILE", "LOGFILE") is completed as one.
constexpr std::string_view filePlaceholder = "FILE";

// The values the shells can list for an option, by its name.
void fillValues(Option& option) {
  if (option.name == "--board") {
    option.kind = ValueKind::words;
    for (const BoardWiring& board : BoardWirings) option.values.emplace_back(board.name);
    option.values.emplace_back(noBoardName);
  } else if (option.name == "--chip") {
    option.kind = ValueKind::words;
    for (const ChipModel& chip : ChipTable) option.values.emplace_back(chip.displayName);
  } else if (option.name == "--baud") {
    option.kind = ValueKind::words;
    for (const unsigned rate : supportedBaudRates) option.values.push_back(std::to_string(rate));
  } else if (option.name == "--port") {
    option.kind = ValueKind::ports;
  } else if (std::string_view(option.placeholder).ends_with(filePlaceholder)) {
    option.kind = ValueKind::files;
  }
}

template <typename List>
bool holds(const List& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The options that may stand anywhere, in the help's order: the named
// ones, those that change a job, those that choose the settings file.
std::vector<std::string_view> anywhereOptions() {
  std::vector<std::string_view> names;
  for (const NamedOption& option : NamedOptionTable) names.push_back(option.name);
  for (const ModifierOption& option : ModifierTable) names.push_back(option.name);
  for (const SettingsFileOption& option : SettingsFileOptions) names.push_back(option.name);
  return names;
}

// The words a job reads after its file, if it reads any.
Job jobOf(std::string_view option, std::string_view about, bool fileFirst, bool takesWords) {
  Job job{std::string(option), std::string(about), fileFirst, {}, false, {}};
  if (takesWords) {
    job.ports = holds(portOpeningJobs, option);
    for (const ChipModel& chip : ChipTable) job.words.emplace_back(chip.displayName);
    if (holds(downloadJobOnly, option)) job.words.emplace_back(securityWord);
  }
  for (const std::string_view name : anywhereOptions()) {
    if (appliesTo(findOptionRow(name), option)) job.options.emplace_back(name);
  }
  return job;
}

}  // namespace

Model programModel() {
  Model model;
  model.hexPatterns.assign(hexFilePatterns.begin(), hexFilePatterns.end());
  model.portWords.assign(portKeywords.begin(), portKeywords.end());
  std::sort(model.portWords.begin(), model.portWords.end());
  model.devicePatterns = serialDevicePatterns;

  const auto anywhere = [&model](std::string_view name, std::string_view usage,
                                 std::string_view about, bool standsAlone) {
    Option option;
    option.name = name;
    option.about = about;
    option.takesValue = !standsAlone;
    if (const auto mark = usage.find(optionValueMark); mark != std::string_view::npos) {
      option.placeholder = usage.substr(mark + 1);
    }
    fillValues(option);
    model.options.push_back(std::move(option));
  };
  for (const NamedOption& named : NamedOptionTable) {
    anywhere(named.name, named.usage, named.about, !named.takesValue);
  }
  for (const ModifierOption& modifier : ModifierTable) {
    anywhere(modifier.name, modifier.usage, modifier.about, modifier.flag != nullptr);
  }
  for (const SettingsFileOption& file : SettingsFileOptions) {
    anywhere(file.name, file.usage, file.about, !file.takesValue);
  }
  const auto alone = [&model](std::string_view name, std::string_view about) {
    Option option;
    option.name = name;
    option.about = about;
    model.alone.push_back(std::move(option));
  };
  for (const auto help : helpOptions) alone(help, "the help");
  alone(versionOption, "the program's name and version");

  // The help's "[words]" says a job reads the words after its option.
  constexpr std::string_view wordsMark = "[words]";
  model.jobs.push_back(jobOf(downloadJob, "download the HEX file", true, true));
  for (const romsend::Job& job : JobTable) {
    const bool takesWords = job.usage.find(wordsMark) != std::string_view::npos;
    model.jobs.push_back(
        jobOf(job.option, job.about, takesFileName(jobWords(job.option)), takesWords));
  }
  return model;
}

std::string kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::words:
      return "words";
    case ValueKind::files:
      return "files";
    case ValueKind::ports:
      return "ports";
    case ValueKind::none:
      break;
  }
  return "none";
}

const Option* findOption(const Model& model, const std::string& name) {
  for (const Option& option : model.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string shellArray(const std::vector<std::string>& words) {
  std::vector<std::string> quoted;
  for (const std::string& word : words) quoted.push_back(shellQuoted(word));
  return "(" + joined(quoted, " ") + ")";
}

std::vector<std::string> extensionsOf(const std::vector<std::string>& patterns) {
  std::vector<std::string> extensions;
  for (const std::string& pattern : patterns) {
    extensions.push_back(pattern.substr(pattern.find('.') + 1));
  }
  return extensions;
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i > 0 ? separator : "") + words[i];
  return text;
}

std::vector<FirstWord> firstWordsOf(const Model& model) {
  std::vector<FirstWord> first;
  for (const Job& job : model.jobs) {
    if (!job.option.empty()) first.push_back({job.option, job.about});
  }
  for (const Option& option : model.alone) first.push_back({option.name, option.about});
  return first;
}

void replace(std::string& text, const std::string& mark, const std::string& with) {
  const auto at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), with);
}

}  // namespace romsend::completion
