#include "settings/read_settings.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/system_names.h"
#include "settings/board_options.h"
#include "settings/named_options.h"
#include "settings/production_options.h"

namespace romsend {

namespace {

// A word that begins with this is an option.
constexpr char optionMark = '-';
constexpr std::string_view optionStart = "--";
// How messages name the job that no option chooses.
constexpr std::string_view downloadJobName = "the download";
constexpr std::string_view jsonOption = "--json";

// The settings that one setting of the command line takes away from the
// settings file besides its own: a board brings its own sequences, and the
// ports a board is on are one choice, whether one (port) or several (ports).
struct Displaces {
  std::string_view setting;
  std::string_view displaced;
};
constexpr std::array<Displaces, 4> displacements{{
    {"board", "enter"},
    {"board", "leave"},
    {"ports", "port"},
    {"port", "ports"},
}};

// The settings of the file that serve only beside another: where the
// numbers are kept waits for a run that writes serial numbers.
struct Needs {
  std::string_view setting;
  std::string_view needed;
};
constexpr std::array<Needs, 2> needs{{
    {"serial-file", "serial"},
    {"serial-start", "serial"},
}};

// Whether two words of one option say the same: a named option's values
// as they are taken (--port=COM2 and --port=com2 name one port), another's
// as typed.
bool sameValue(const OptionRow& row, std::string_view a, std::string_view b) {
  if (row.named == nullptr) return optionValueOf(a) == optionValueOf(b);
  Settings first;
  Settings second;
  applyNamedOption(*row.named, a, first);
  applyNamedOption(*row.named, b, second);
  return namedValueText(row.named->setting, first) == namedValueText(row.named->setting, second);
}

bool blankOnly(std::string_view tail) {
  return tail.find_first_not_of(' ') == std::string_view::npos;
}

bool isHelpWord(std::string_view word) {
  return std::find(helpOptions.begin(), helpOptions.end(), word) != helpOptions.end() ||
         isSystemHelpWord(word);
}

// Whether --json stands among the words of the arguments, as they are
// before anything else is read: where it does, standard output is for the
// results from the first character on, even of a line refused.
bool jsonAmong(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    for (const std::string_view word : splitAt(argument, ' ')) {
      if (word == jsonOption) return true;
    }
  }
  return false;
}

std::vector<std::string_view> jobsBeforeAFileName() {
  std::vector<std::string_view> options;
  for (const JobOption& job : JobOptions) {
    if (takesFileName(job.words)) options.push_back(job.option);
  }
  return options;
}

// The options of the command line, taken out of its words.
struct CommandLineOptions {
  const JobOption* job = nullptr;
  Words words;
  std::vector<GivenOption> taken;
  std::optional<std::string> fault;
};

CommandLineOptions commandLineOptions(const Words& words) {
  CommandLineOptions read;
  // Leading blanks are empty words; the first word is the first after them.
  auto first = words.begin();
  while (first != words.end() && first->empty()) ++first;
  if (first != words.end()) read.job = findJobOption(*first);
  read.words.assign(read.job != nullptr ? first + 1 : words.begin(), words.end());
  const std::string_view job = read.job != nullptr ? read.job->option : downloadJob;
  const auto refuse = [&read](std::string text) {
    read.fault = std::move(text);
    return std::move(read);
  };

  for (std::size_t i = 0; i < read.words.size(); ++i) {
    std::string& word = read.words[i];
    if (word.empty() || word.front() != optionMark) continue;
    const std::string named = "Option " + word;
    // After the file name it would be ignored, and "blink.hex --check"
    // would download.
    if (findJobOption(word) != nullptr) {
      return refuse(named + " must come first: it chooses the job");
    }
    if (word == versionOption) return refuse(named + " must stand alone: romsend " + word);
    const OptionRow row = findOptionRow(word);
    // Never a file name: a file whose name begins with "-" is "./-name".
    if (!row) {
      const std::string unknown = "Unknown option " + word + ": ";
      const std::string_view value =
          i + 1 < read.words.size() ? std::string_view(read.words[i + 1]) : std::string_view();
      if (const auto way = otherFlashersWay(word, value)) return refuse(unknown + *way);
      return refuse(unknown + "romsend --help lists the options");
    }
    if (auto fault = optionFault(row, word)) return refuse(std::move(*fault));
    if (!appliesTo(row, job)) {
      return refuse("Option " + std::string(row.name()) + " does not apply to " +
                    std::string(job == downloadJob ? downloadJobName : job));
    }
    for (const GivenOption& earlier : read.taken) {
      if (earlier.row != row || sameValue(row, earlier.word, word)) continue;
      if (auto fault = repeatFault(row.name(), earlier.word, word)) return refuse(*fault);
    }
    read.taken.push_back({row, word, {SettingOrigin::Source::commandLine, 0}, {}});
    word.clear();
  }
  // Two options of one setting: one says yes, the other no.
  for (std::size_t a = 0; a < read.taken.size(); ++a) {
    for (std::size_t b = a + 1; b < read.taken.size(); ++b) {
      const OptionRow& one = read.taken[a].row;
      const OptionRow& other = read.taken[b].row;
      if (one == other || settingNameOf(one.name()) != settingNameOf(other.name())) continue;
      const bool oneFirst = one.order() < other.order();
      return refuse("Options " + std::string((oneFirst ? one : other).name()) + " and " +
                    std::string((oneFirst ? other : one).name()) +
                    " contradict each other: give one of them");
    }
  }
  return read;
}

// The file's settings that the job takes and the command line leaves to it.
std::vector<GivenOption> fileOptions(const SettingsFile& file, std::string_view job,
                                     const std::vector<GivenOption>& commandLine) {
  std::set<std::string_view> taken;
  for (const GivenOption& option : commandLine) {
    const std::string_view setting = settingNameOf(option.row.name());
    taken.insert(setting);
    for (const Displaces& rule : displacements) {
      if (rule.setting == setting) taken.insert(rule.displaced);
    }
  }
  std::vector<GivenOption> kept;
  for (const FileSetting& setting : file.settings) {
    const OptionRow row = findOptionRow(
        setting.word.empty() ? std::string(optionStart) + setting.name : setting.word);
    // Left out for a job it is not for: one file serves every job.
    if (!appliesTo(row, job) || taken.count(setting.name) != 0) continue;
    kept.push_back({row, setting.word, {SettingOrigin::Source::file, setting.line}, file.name});
  }
  std::set<std::string_view> given = taken;
  for (const GivenOption& option : kept) given.insert(settingNameOf(option.row.name()));
  std::erase_if(kept, [&given](const GivenOption& option) {
    const std::string_view setting = settingNameOf(option.row.name());
    return std::any_of(needs.begin(), needs.end(), [&](const Needs& rule) {
      return rule.setting == setting && given.count(rule.needed) == 0;
    });
  });
  return kept;
}

// Where a setting's value is from, as messages name it.
std::string sourceOf(const GivenOption& option) {
  if (option.origin.source != SettingOrigin::Source::file) return {};
  return option.source + ":" + std::to_string(option.origin.line) + ": ";
}

// A command line or settings file refused: before anything is opened.
[[noreturn]] void refuse(Console& console, const std::string& text) {
  refuse(console, exitBadCommandLine, {text});
}

// The settings the options give: the modifiers stored as typed, what the
// named options give kept beside them for the words to be read against.
void applyOptions(const std::vector<GivenOption>& options, Settings& settings,
                  GivenSettings& given) {
  for (const GivenOption& option : options) {
    const std::string setting(settingNameOf(option.row.name()));
    settings.origins[setting] = option.origin;
    if (option.word.empty()) continue;
    if (option.row.modifier != nullptr) applyModifier(*option.row.modifier, option.word, settings);
    if (option.row.named != nullptr) {
      applyNamedOption(*option.row.named, option.word, given.values);
      GivenSettings::Given& named = given.of(option.row.named->setting);
      named.given = true;
      named.typed =
          option.origin.source == SettingOrigin::Source::file
              ? std::string(setting) + " = " + std::string(optionValueOf(option.word).value_or(""))
              : option.word;
      named.origin = option.origin;
    }
  }
  if (settings.originOf("ports").source == SettingOrigin::Source::file) given.portsElsewhere = true;
}

const GivenOption* optionOf(const std::vector<GivenOption>& options, std::string_view setting) {
  for (const GivenOption& option : options) {
    if (!option.word.empty() && settingNameOf(option.row.name()) == setting) return &option;
  }
  return nullptr;
}

// Two names of one device would be two conversations with one chip.
void refuseOneDeviceTwice(Console& console, SettingsPlaces& places, const Settings& settings,
                          const GivenOption* from) {
  if (settings.ports.empty()) return;
  const std::vector<std::string> ports = portsOf(settings.ports);
  std::vector<std::string> devices;
  for (const std::string& port : ports) {
    const std::string device = places.devices.deviceIdentity(port);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (devices[i] != device) continue;
      refuse(console, (from != nullptr ? sourceOf(*from) : std::string()) +
                          "Option --ports names one device twice: " + ports[i] + " and " + port +
                          " are both " + device + ".");
    }
    devices.push_back(device);
  }
}

}  // namespace

GatheredSettings gatherSettings(const std::vector<std::string>& arguments, SettingsPlaces& places) {
  GatheredSettings gathered;
  gathered.json = jsonAmong(arguments);
  const Words words = wordsOf(arguments, places.files, jobsBeforeAFileName());
  const std::string tail = joinWords(words);
  if (blankOnly(tail)) {
    gathered.request = Request::usage;
    return gathered;
  }
  if (std::any_of(words.begin(), words.end(), isHelpWord)) {
    gathered.request = Request::help;
    return gathered;
  }
  if (tail == versionOption) {
    gathered.request = Request::version;
    return gathered;
  }
  CommandLineOptions commandLine = commandLineOptions(words);
  gathered.job = commandLine.job != nullptr ? commandLine.job->option : downloadJob;
  gathered.words = std::move(commandLine.words);
  gathered.options = std::move(commandLine.taken);
  if (commandLine.fault) {
    gathered.fault = std::move(commandLine.fault);
    return gathered;
  }

  std::optional<std::string> named;
  for (const GivenOption& option : gathered.options) {
    if (option.row.file == nullptr) continue;
    if (option.row.file->takesValue) named = std::string(optionValueOf(option.word).value_or(""));
    if (!option.row.file->takesValue) gathered.noFile = true;
  }
  if (gathered.noFile) return gathered;
  if (!named) gathered.places = settingsFilePlaces(places.variables);
  gathered.file = readSettingsFile(places.files, named ? std::vector{*named} : gathered.places,
                                   named.has_value());
  if (gathered.file.fault) {
    gathered.fault = gathered.file.fault;
    return gathered;
  }
  for (GivenOption& option : fileOptions(gathered.file, gathered.job, gathered.options)) {
    if (option.row.name() == jsonOption && !option.word.empty()) gathered.json = true;
    gathered.options.push_back(std::move(option));
  }
  return gathered;
}

SettledSettings settleSettings(const GatheredSettings& gathered, SettingsPlaces& places,
                               Console& console) {
  if (gathered.fault) refuse(console, *gathered.fault);
  SettledSettings settled;
  settled.job = gathered.job;
  Settings& settings = settled.settings;
  settings.settingsFile = gathered.file.name;
  settings.settingsPlaces = gathered.places;
  GivenSettings given;
  applyOptions(gathered.options, settings, given);
  if (const auto conflict = modifiersConflict(settings)) {
    const GivenOption* option = optionOf(gathered.options, settingNameOf(conflict->option));
    refuse(console, (option != nullptr ? sourceOf(*option) : std::string()) + conflict->text);
  }

  const auto optionText = [&gathered](std::string_view setting) -> BoardOptionText {
    const GivenOption* option = optionOf(gathered.options, setting);
    if (option == nullptr || option->origin.source != SettingOrigin::Source::file) return {};
    return {sourceOf(*option), std::string(setting) + " = "};
  };
  planSequences(console, settings, optionText("board"), optionText("enter"), optionText("leave"),
                settled.enterLines, settled.leaveLines);

  // The ports of the command line are checked where they always were; the
  // file's only once the words have had their say (a port there replaces
  // them).
  const GivenOption* portsOption = optionOf(gathered.options, "ports");
  const bool portsFromFile =
      portsOption != nullptr && portsOption->origin.source == SettingOrigin::Source::file;
  if (!portsFromFile) refuseOneDeviceTwice(console, places, settings, nullptr);

  switch (jobWords(gathered.job)) {
    case JobWords::hexFile:
      settings = interpretCommandLine(gathered.words, places.files, console, settings, given);
      break;
    case JobWords::portWords:
      settings = interpretPortWords(gathered.words, console, settings, given);
      break;
    case JobWords::newFile: {
      // Options taken out before the name are empty words.
      auto first = gathered.words.begin();
      while (first != gathered.words.end() && first->empty()) ++first;
      const bool named = first != gathered.words.end();
      settings = interpretPortWords(Words(named ? first + 1 : first, gathered.words.end()), console,
                                    settings, given);
      if (!named) refuse(console, "Give --read the name of a new file to write the flash into");
      settings.readInto = *first;
      break;
    }
    case JobWords::none:
      break;
  }
  if (portsFromFile && settings.originOf("port").source == SettingOrigin::Source::commandLine) {
    settings.ports.clear();
    settings.origins.erase("ports");
  }
  if (portsFromFile) refuseOneDeviceTwice(console, places, settings, portsOption);
  return settled;
}

JobChoice readOptions(const Words& words, Settings& settings, Console& console) {
  CommandLineOptions read = commandLineOptions(words);
  if (read.fault) refuse(console, *read.fault);
  GivenSettings given;
  applyOptions(read.taken, settings, given);
  if (const auto conflict = modifiersConflict(settings)) refuse(console, conflict->text);
  return {read.job, std::move(read.words)};
}

}  // namespace romsend
