#include "settings/command_line.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "platform/system_names.h"
#include "run/run_error.h"
#include "settings/chip_table.h"
#include "settings/nearest_float.h"

namespace romsend {

namespace place {
inline constexpr Place searchPathNotFound = 201;
inline constexpr Place searchPermissionDenied = 202;
inline constexpr Place baudRateNumber = 203;
inline constexpr Place crystalMhzNumber = 204;
}  // namespace place

namespace {

// Only the space separates words; a tab is part of a word.
constexpr char wordSeparator = ' ';
// A name without any point gets this extension.
constexpr std::string_view defaultExtension = ".hex";
// Settings below or at this value are ignored, so a missing number (0) keeps the default.
constexpr float smallestIgnoredValue = 1;
// The chip is told the crystal in one byte of whole megahertz.
constexpr float largestCrystalMhz = 255;

// Tested in this order; the last one found wins, so the lowest number mentioned wins.
constexpr std::string_view portKeywords[] = {"com4", "com3", "com2", "com1"};
// A word after the file name that begins with one of these asks for security.
constexpr std::string_view securityWordStarts[] = {"secur", "lock"};
constexpr std::string_view baudKeyword = "baud";
constexpr std::string_view mhzKeyword = "mhz";

// Case folding of the plain letters only: every keyword is made of them, and
// the locale must not change what a tail means.
std::string toLower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string toUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

bool contains(std::string_view text, std::string_view key) {
  return text.find(key) != std::string_view::npos;
}

// The blank-separated words of `text`, an empty one between two blanks in a
// row, so that joining them with blanks gives the text again.
std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const auto end = text.find(wordSeparator, start);
    words.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return words;
    start = end + 1;
  }
}

// Only a word of its own sets a protection bit: "unlock", "insecure" or a
// trailing "11.0592 MHz clock" must not.
bool asksForSecurity(std::string_view lowerWords) {
  for (const auto word : splitWords(lowerWords)) {
    for (const auto wordStart : securityWordStarts) {
      if (word.starts_with(wordStart)) return true;
    }
  }
  return false;
}

std::string withoutCommas(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ',') kept += c;
  }
  return kept;
}

std::string workingText(std::string_view commandTail) {
  const auto first = commandTail.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Commas go before anything is split, so "57,600" reads as one number.
  return withoutCommas(commandTail.substr(first));
}

// The folder part of a file name, up to and with the last character that
// ends a folder ("/"; on Windows "\" and the drive's ":" too); empty when it
// has none.
std::string folderPartOf(const std::string& name) {
  return {name.begin(), std::find_if(name.rbegin(), name.rend(), isDirectorySeparator).base()};
}

// ".hex" unless the file's own name, behind its folder, holds a point:
// "fw-1.2/blink" is blink.hex.
std::string withDefaultExtension(std::string name) {
  if (name.find('.', folderPartOf(name).size()) == std::string::npos) name += defaultExtension;
  return name;
}

// Whether the text, taken as the file name, finds a file. A search that
// fails names no file here: the words' own rules then decide.
bool namesFile(const std::string& text, FileSystem& files) {
  return files.findFirst(withDefaultExtension(withoutCommas(text))).status == SearchStatus::found;
}

// The words after the file name with every device-path word cut out, its
// blanks left in place so that its neighbours never run together. The first
// such word is handed back in `devicePath`.
std::string withoutDevicePaths(std::string_view rest, std::string& devicePath) {
  std::string kept;
  bool first = true;
  for (const auto word : splitWords(rest)) {
    if (!first) kept += wordSeparator;
    first = false;
    if (namesSerialDevice(word)) {
      if (devicePath.empty()) devicePath = word;
    } else {
      kept += word;
    }
  }
  return kept;
}

// The number standing right before the first `keyword` of `lower`, 0 when
// the keyword does not occur; blanks between them are skipped.
float numberBefore(std::string_view lower, std::string_view keyword, Place at) {
  const auto keywordAt = lower.find(keyword);
  // Without its keyword a number is neither: "com2 19200" names no rate.
  if (keywordAt == std::string_view::npos) return 0;
  auto text = lower.substr(0, keywordAt);
  const auto last = text.find_last_not_of(' ');
  text = last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
  return parseTrailingNumber(text, at);
}

// Port, device path, chip, security, baud rate and crystal from the words:
// the file name (searched for every keyword but security) and the rest.
void applyKeywords(Settings& settings, std::string_view fileWord, std::string_view rest) {
  std::string devicePath;
  const std::string restKept = withoutDevicePaths(rest, devicePath);
  const std::string searched = std::string(fileWord) + restKept;
  const std::string lower = toLower(searched);
  const std::string upper = toUpper(searched);

  for (const auto keyword : portKeywords) {
    if (contains(lower, keyword)) settings.portName = keyword;
  }
  // A device named outright is what the user means, whatever "comN" the
  // other words happen to contain.
  if (!devicePath.empty()) settings.portName = devicePath;

  for (std::size_t row = 0; row < ChipTable.size(); ++row) {
    if (contains(upper, ChipTable[row].matchKey)) settings.chipIndex = static_cast<int>(row);
  }

  // The file name is not searched here: programming clock.hex must not
  // protect the chip.
  settings.secure = asksForSecurity(toLower(restKept));

  const float baud = numberBefore(lower, baudKeyword, place::baudRateNumber);
  if (baud > smallestIgnoredValue) settings.baudRate = baud;
  const float mhz = numberBefore(lower, mhzKeyword, place::crystalMhzNumber);
  if (mhz > smallestIgnoredValue) settings.crystalMhz = mhz;
  // Its record carries one byte: 300 would reach the chip as 44.
  if (settings.crystalMhz > largestCrystalMhz) raise(err::overflow, place::crystalMhzNumber, Subject::commandLine);
}

}  // namespace

Words wordsOf(const std::vector<std::string>& arguments, FileSystem& files,
              const std::vector<std::string_view>& beforeAFileName) {
  Words words;
  bool nameNext = false;
  for (const std::string& argument : arguments) {
    const bool first = std::all_of(words.begin(), words.end(),
                                   [](const std::string& word) { return word.empty(); });
    if (nameNext ||
        (argument.find(wordSeparator) != std::string::npos && namesFile(argument, files))) {
      words.push_back(argument);
      nameNext = false;
      continue;
    }
    for (const auto word : splitWords(argument)) words.emplace_back(word);
    nameNext = first && std::find(beforeAFileName.begin(), beforeAFileName.end(), argument) !=
                            beforeAFileName.end();
  }
  return words;
}

std::string joinWords(const Words& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += wordSeparator;
    text += words[i];
  }
  return text;
}

namespace {

// How many of the HEX files beside a name that was not found are named.
constexpr std::size_t hexFilesNamed = 5;
constexpr std::string_view hexFilePattern = "*.hex";

// The name searched for, the folder, and the HEX files that are there.
void sayWhatWasSearched(Console& console, FileSystem& files, const std::string& folder,
                        const std::string& name) {
  printWrapped(console, "No file matches " + name + " in " +
                            (folder.empty() ? std::string("the current folder") : folder) + ".");
  const std::vector<std::string> near =
      files.findAll(folder + std::string(hexFilePattern), std::numeric_limits<std::size_t>::max());
  if (near.empty()) {
    printWrapped(console, "There is no .hex file in that folder.");
    return;
  }
  std::string list = "HEX files there:";
  for (std::size_t i = 0; i < near.size() && i < hexFilesNamed; ++i) {
    list += (i == 0 ? " " : ", ") + near[i];
  }
  if (near.size() > hexFilesNamed) {
    list += " and " + std::to_string(near.size() - hexFilesNamed) + " more";
  }
  printWrapped(console, list);
}

}  // namespace

std::vector<CommandWord> commandWords() {
  const PortNaming& ports = portNaming();
  return {
      {"myfile.hex", "the HEX file, always first; .hex added if no \".\""},
      {"com1 ... com4", "the port " + std::string(ports.pcPorts) + " (default com1)"},
      {std::string(ports.otherExample), std::string(ports.otherAbout)},
      {"57600 baud", "the rate: a number right before baud (default 9600)"},
      {"11.0592MHz", "the crystal: a number right before MHz (default 22)"},
      {"T89C51RD2", "the chip, or P89C51RD+ (default P89C51RD+)"},
      {"secure", "set security bit 2 after the download (default off)"},
  };
}

Settings interpretCommandLine(const Words& words, FileSystem& files, Console& console,
                              Settings fromOptions) {
  Settings settings = std::move(fromOptions);
  // Leading blanks are empty words.
  std::size_t first = 0;
  while (first < words.size() && words[first].empty()) ++first;

  std::string fileWord;
  std::string rest;
  if (first < words.size() && words[first].find(wordSeparator) != std::string::npos) {
    // A name that holds blanks is the file name whole.
    fileWord = withoutCommas(words[first]);
    const Words after(words.begin() + static_cast<std::ptrdiff_t>(first) + 1, words.end());
    if (!after.empty()) rest = withoutCommas(wordSeparator + joinWords(after));
  } else {
    const std::string text = workingText(joinWords(words));
    const auto firstBlank = text.find(wordSeparator);
    fileWord = text.substr(0, firstBlank);
    if (firstBlank != std::string::npos) rest = text.substr(firstBlank);
  }

  const std::string searchName = withDefaultExtension(fileWord);
  const std::string directoryPart = folderPartOf(searchName);
  const auto bareName = resolveHexFile(searchName, files);
  if (!bareName) {
    console.printText("Can't find .HEX file");
    console.endConsoleLine();
    sayWhatWasSearched(console, files, directoryPart, searchName.substr(directoryPart.size()));
    endRun(exitFailure);
  }
  settings.hexFileName = *bareName;
  settings.hexFilePath = directoryPart + *bareName;
  applyKeywords(settings, fileWord, rest);
  return settings;
}

Settings interpretPortWords(const Words& words, Settings fromOptions) {
  Settings settings = std::move(fromOptions);
  // Every word stands where the words after a file name stand.
  applyKeywords(settings, {}, std::string(1, wordSeparator) + workingText(joinWords(words)));
  return settings;
}

namespace {

// The folder part of a searched name, as the user wrote it.
std::string folderOf(const std::string& spec) {
  const std::string folder = folderPartOf(spec);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::optional<std::string> resolveHexFile(const std::string& name, FileSystem& files) {
  // A bare directory stands for every file in it.
  const std::string spec = !name.empty() && isDirectorySeparator(name.back()) ? name + "*" : name;
  const SearchResult result = files.findFirst(spec);
  switch (result.status) {
    case SearchStatus::found:
      return result.bareName;
    case SearchStatus::noMatch:
      return std::nullopt;
    case SearchStatus::pathNotFound:
      raise(err::pathNotFound, place::searchPathNotFound, Subject::folder, folderOf(spec));
    case SearchStatus::permissionDenied:
      raise(err::permissionDenied, place::searchPermissionDenied, Subject::folder, folderOf(spec));
  }
  return std::nullopt;
}

float parseTrailingNumber(std::string_view text, Place at) {
  auto start = text.size();
  while (start > 0 &&
         ((text[start - 1] >= '0' && text[start - 1] <= '9') || text[start - 1] == '.'))
    --start;
  std::string_view digits = text.substr(start);
  // A second point ends the number: "1.2.3" is 1.2.
  const auto point = digits.find('.');
  if (point != std::string_view::npos) {
    digits = digits.substr(0, digits.find('.', point + 1));
  }
  if (digits.find_first_of("0123456789") == std::string_view::npos) return 0;

  // Rounded once, straight from the decimal text to the nearest float, so
  // 11.0592 is held exactly as a float literal would hold it.
  const std::optional<float> value = nearestFloat(digits);
  // Only a whole part of 1 or more can be too large; a fraction too small
  // for a float is simply 0.
  if (!value) raise(err::overflow, at, Subject::commandLine);
  return *value;
}

}  // namespace romsend
