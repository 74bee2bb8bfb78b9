#include "settings/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/system_names.h"
#include "run/run_error.h"
#include "serial/serial_port.h"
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

// A word after the file name that begins with one of these asks for security.
constexpr std::string_view securityWordStarts[] = {"secur", "lock"};
constexpr std::string_view baudKeyword = "baud";
constexpr std::string_view mhzKeyword = "mhz";

bool contains(std::string_view text, std::string_view key) {
  return text.find(key) != std::string_view::npos;
}

// The blank-separated words of `text`, an empty one between two blanks in a
// row, so that joining them with blanks gives the text again.
std::vector<std::string_view> splitWords(std::string_view text) {
  return splitAt(text, wordSeparator);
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
std::string folderPartOf(const std::string& name) { return name.substr(0, folderPartLength(name)); }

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberCharacter(char c) { return isDigit(c) || c == '.'; }
bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

// Where the number that `keyword` takes stands in `lower`: the run of
// digits and points right before its first occurrence, blanks between them
// skipped. Empty when the keyword does not occur or nothing stands there.
struct NumberSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  bool within(std::size_t first, std::size_t last) const { return start >= first && end <= last; }
};

NumberSpan numberSpanBefore(std::string_view lower, std::string_view keyword, std::size_t from) {
  const auto keywordAt = lower.find(keyword, from);
  // Without its keyword a number is neither: "com2 19200" names no rate.
  if (keywordAt == std::string_view::npos) return {};
  std::size_t end = keywordAt;
  while (end > from && lower[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > from && isNumberCharacter(lower[start - 1])) --start;
  return {start, end};
}

// The number standing right before the first `keyword` of `lower`, 0 when
// there is none.
float numberBefore(std::string_view lower, const NumberSpan& span, Place at) {
  return span.empty() ? 0 : parseTrailingNumber(lower.substr(0, span.end), at);
}

// A word made of a number: digits and points, then letters only (a unit
// the program may or may not know): "57600", "11.0592", "11059200hz".
bool isNumberWord(std::string_view lowerWord) {
  std::size_t letters = lowerWord.size();
  while (letters > 0 && isLetter(lowerWord[letters - 1])) --letters;
  const std::string_view number = lowerWord.substr(0, letters);
  return !number.empty() && std::all_of(number.begin(), number.end(), isNumberCharacter) &&
         std::any_of(number.begin(), number.end(), isDigit);
}

// The examples a refusal offers where the number itself would not work.
constexpr std::string_view exampleRate = "57600";
constexpr std::string_view exampleCrystal = "11.0592";
// Units a number may carry that no keyword takes, and the power of ten that
// turns the number into a rate in baud or a crystal in MHz.
struct NumberUnit {
  std::string_view name;
  bool rate;  // otherwise a frequency
  int powerOfTen;
};
constexpr std::array<NumberUnit, 6> knownUnits{{
    {"bps", true, 0},
    {"kbps", true, 3},
    {"kbaud", true, 3},
    {"k", true, 3},
    {"hz", false, -6},
    {"khz", false, -3},
}};

// The decimal text `digits` with its point moved `shift` places to the right
// (to the left when negative), without leading or trailing zeros: "115.2"
// and 3 give "115200", "11059200" and -6 "11.0592".
std::string shiftedPoint(std::string_view digits, int shift) {
  const std::string_view number = digits.substr(0, digits.find('.', digits.find('.') + 1));
  std::string all;
  long point = 0;
  bool pointSeen = false;
  for (const char c : number) {
    if (c == '.') {
      pointSeen = true;
      continue;
    }
    all.push_back(c);
    if (!pointSeen) ++point;
  }
  point += shift;
  while (point < 0) {
    all.insert(all.begin(), '0');
    ++point;
  }
  while (static_cast<long>(all.size()) < point) all.push_back('0');
  std::string whole = all.substr(0, static_cast<std::size_t>(point));
  std::string fraction = all.substr(static_cast<std::size_t>(point));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  fraction.erase(std::min(fraction.find_last_not_of('0') + 1, fraction.size()));
  if (whole.empty()) whole = "0";
  return fraction.empty() ? whole : whole + "." + fraction;
}

// Value of a decimal text; a text too large for a float stands for
// something far out of every range.
float valueOf(std::string_view decimal) {
  try {
    return parseTrailingNumber(decimal, 0);
  } catch (const RunError&) {
    return std::numeric_limits<float>::max();
  }
}


// "57600 is not used: write 57600 baud, or 11.0592MHz for the crystal": the
// word, then what would have worked, the form it fits first.
std::string unusedNumberText(std::string_view word, std::string_view lowerWord) {
  std::size_t letters = lowerWord.size();
  while (letters > 0 && isLetter(lowerWord[letters - 1])) --letters;
  const std::string_view digits = lowerWord.substr(0, letters);
  const std::string_view unit = lowerWord.substr(letters);
  std::optional<std::string> rate = shiftedPoint(digits, 0);
  std::optional<std::string> crystal = rate;
  for (const NumberUnit& known : knownUnits) {
    if (unit != known.name) continue;
    (known.rate ? rate : crystal) = shiftedPoint(digits, known.powerOfTen);
    (known.rate ? crystal : rate).reset();
  }
  const bool rateWorks = rate && isListedRate(valueOf(*rate));
  const bool crystalWorks = crystal && crystalInRange(valueOf(*crystal));
  const std::string rateForm = (rateWorks ? *rate : std::string(exampleRate)) + " baud";
  const std::string crystalForm =
      (crystalWorks ? *crystal : std::string(exampleCrystal)) + "MHz for the crystal";
  const bool crystalFirst = crystalWorks && !rateWorks;
  return std::string(word) + " is not used: write " + (crystalFirst ? crystalForm : rateForm) +
         ", or " + (crystalFirst ? rateForm : crystalForm);
}

// A number right before a keyword that an earlier one of the same keyword
// has taken (in the file name, say: baudtest.hex at 57600 baud).
std::string secondKeywordText(std::string_view word, std::string_view keyword,
                              std::string_view fileWord) {
  std::string text = std::string(word) + " is not used: only a number right before the first \"" +
                     std::string(keyword == mhzKeyword ? "MHz" : keyword) + "\" counts";
  if (!fileWord.empty()) text += ", and that one is in " + std::string(fileWord);
  return text;
}

// Every word after the file name that is made of a number no keyword takes,
// and every number a keyword takes out of its range: one line each, in the
// order they stand. `searched` is the file word and then `rest`.
// A keyword is searched from `from` on: past the file name where another
// source gives its setting.
std::vector<std::string> numberFaults(std::string_view searched, std::size_t restStart,
                                      const NumberSpan& baud, const NumberSpan& mhz,
                                      std::size_t baudFrom, std::size_t mhzFrom) {
  const std::string lower = lowerCaseLetters(searched);
  std::vector<std::pair<std::size_t, std::string>> faults;
  std::size_t at = restStart;
  for (const auto word : splitWords(searched.substr(restStart))) {
    const std::size_t end = at + word.size();
    const std::string_view lowerWord = std::string_view(lower).substr(at, word.size());
    const bool taken =
        (!baud.empty() && baud.within(at, end)) || (!mhz.empty() && mhz.within(at, end));
    if (!taken && isNumberWord(lowerWord)) {
      std::string text = unusedNumberText(word, lowerWord);
      // Right before its keyword, it would have counted but for an earlier one.
      for (const auto keyword : {baudKeyword, mhzKeyword}) {
        const auto next = lower.find_first_not_of(' ', end);
        const bool beforeKeyword = lowerWord.ends_with(keyword) ||
                                   (next != std::string::npos &&
                                    std::string_view(lower).substr(next).starts_with(keyword));
        const std::size_t first = lower.find(keyword, keyword == baudKeyword ? baudFrom : mhzFrom);
        if (!beforeKeyword || first >= at) continue;
        const bool inFileName = first < restStart;
        text = secondKeywordText(word, keyword, inFileName ? searched.substr(0, restStart) : "");
      }
      faults.emplace_back(at, std::move(text));
    }
    at = end + 1;
  }
  // A value its keyword takes, but out of range, never leaves the default
  // in its place.
  const auto outOfRange = [&](const NumberSpan& span, std::string_view form, bool inRange,
                              std::string_view range) {
    if (span.empty() || span.start < restStart) return;
    const std::string_view digits = searched.substr(span.start, span.end - span.start);
    if (digits.find_first_of("0123456789") == std::string_view::npos || inRange) return;
    faults.emplace_back(span.start, std::string(digits) + std::string(form) +
                                        " is out of range: " + std::string(range));
  };
  const std::string rates = "the rates are" + ratesText();
  outOfRange(baud, " baud", valueOf(lower.substr(0, baud.end)) > smallestIgnoredValue, rates);
  outOfRange(mhz, "MHz", valueOf(lower.substr(0, mhz.end)) > smallestIgnoredValue,
             crystalRangeText());
  std::stable_sort(faults.begin(), faults.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (auto& fault : faults) lines.push_back(std::move(fault.second));
  return lines;
}

// How refusals name a setting that the words set.
constexpr std::array<std::string_view, 5> settingWhat{"port", "rate", "crystal", "chip",
                                                      "security"};

// A setting as its word writes it: "com2", "57600 baud", "11.0592MHz".
std::string wordText(NamedSetting setting, const Settings& settings) {
  const std::string value = namedValueText(setting, settings);
  if (setting == NamedSetting::baud) return value + " baud";
  if (setting == NamedSetting::crystal) return value + "MHz";
  return value;
}

// Where the words found a setting (in `found`) and another source gave it
// too: the words after the file win over the settings file, and must agree
// with a named option. Returns the refusal where they do not.
std::optional<std::string> decideSetting(NamedSetting setting, bool wordsSetIt,
                                         const Settings& found, const GivenSettings& given,
                                         Settings& settings,
                                         void (*copy)(const Settings& from, Settings& to)) {
  const std::string name(settingNameOf(NamedOptionTable[static_cast<std::size_t>(setting)].name));
  const GivenSettings::Given& other = given.of(setting);
  if (wordsSetIt) {
    copy(found, settings);
    settings.origins[name] = {SettingOrigin::Source::commandLine, 0};
    if (other.given && other.origin.source == SettingOrigin::Source::commandLine &&
        namedValueText(setting, found) != namedValueText(setting, given.values)) {
      return "The " + std::string(settingWhat[static_cast<std::size_t>(setting)]) +
             " is given twice: " + wordText(setting, found) + " and " + other.typed;
    }
    return std::nullopt;
  }
  if (other.given) {
    copy(given.values, settings);
    settings.origins[name] = other.origin;
  }
  return std::nullopt;
}

// Port, device path, chip, security, baud rate and crystal from the words:
// the file name (searched for every keyword but security) and the rest;
// only the rest for a setting another source gives. Returns the refusals of
// numbers that no keyword takes or that are out of range, and of words
// that say otherwise than a named option, one line each; none when every
// word counts.
std::vector<std::string> applyKeywords(Settings& settings, std::string_view fileWord,
                                       std::string_view rest, const GivenSettings& given) {
  std::string devicePath;
  const std::string restKept = withoutDevicePaths(rest, devicePath);
  const std::string searched = std::string(fileWord) + restKept;
  const std::string lower = lowerCaseLetters(searched);
  const std::string upper = upperCaseLetters(searched);
  const std::size_t restStart = fileWord.size();
  const auto from = [&](NamedSetting setting) {
    const bool elsewhere =
        given.of(setting).given || (setting == NamedSetting::port && given.portsElsewhere);
    return elsewhere ? restStart : 0;
  };
  Settings found;
  std::vector<std::string> faults;
  const auto decide = [&](NamedSetting setting, bool wordsSetIt,
                          void (*copy)(const Settings&, Settings&)) {
    if (auto fault = decideSetting(setting, wordsSetIt, found, given, settings, copy)) {
      faults.push_back(std::move(*fault));
    }
  };

  bool portFound = false;
  for (const auto keyword : portKeywords) {
    if (contains(std::string_view(lower).substr(from(NamedSetting::port)), keyword)) {
      found.portName = keyword;
      portFound = true;
    }
  }
  // A device named outright is what the user means, whatever "comN" the
  // other words happen to contain.
  if (!devicePath.empty()) {
    found.portName = devicePath;
    portFound = true;
  }
  decide(NamedSetting::port, portFound,
         [](const Settings& a, Settings& b) { b.portName = a.portName; });

  bool chipFound = false;
  for (std::size_t row = 0; row < ChipTable.size(); ++row) {
    if (contains(std::string_view(upper).substr(from(NamedSetting::chip)),
                 ChipTable[row].matchKey)) {
      found.chipIndex = static_cast<int>(row);
      chipFound = true;
    }
  }
  decide(NamedSetting::chip, chipFound,
         [](const Settings& a, Settings& b) { b.chipIndex = a.chipIndex; });

  // The file name is not searched here: programming clock.hex must not
  // protect the chip. A word asks for security whatever else says no.
  found.secure = asksForSecurity(lowerCaseLetters(restKept));
  decide(NamedSetting::secure, found.secure,
         [](const Settings& a, Settings& b) { b.secure = a.secure; });

  const std::size_t baudFrom = from(NamedSetting::baud);
  const std::size_t mhzFrom = from(NamedSetting::crystal);
  const NumberSpan baudSpan = numberSpanBefore(lower, baudKeyword, baudFrom);
  const NumberSpan mhzSpan = numberSpanBefore(lower, mhzKeyword, mhzFrom);
  found.baudRate = numberBefore(lower, baudSpan, place::baudRateNumber);
  decide(NamedSetting::baud, found.baudRate > smallestIgnoredValue,
         [](const Settings& a, Settings& b) { b.baudRate = a.baudRate; });
  found.crystalMhz = numberBefore(lower, mhzSpan, place::crystalMhzNumber);
  decide(NamedSetting::crystal, found.crystalMhz > smallestIgnoredValue,
         [](const Settings& a, Settings& b) { b.crystalMhz = a.crystalMhz; });
  // Its record carries one byte: 300 would reach the chip as 44.
  if (settings.crystalMhz > largestCrystalMhz)
    raise(err::overflow, place::crystalMhzNumber, Subject::commandLine);
  for (std::string& fault :
       numberFaults(searched, restStart, baudSpan, mhzSpan, baudFrom, mhzFrom)) {
    faults.push_back(std::move(fault));
  }
  return faults;
}

// Silently running at the default rate or crystal is how a chip gets
// programmed with the wrong times: a number nothing takes ends the run.
void refuseNumbers(Console& console, const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  for (const std::string& fault : faults) printWrapped(console, fault);
  endRun(exitBadCommandLine);
}

}  // namespace

bool isListedRate(float rate) {
  return std::any_of(supportedBaudRates.begin(), supportedBaudRates.end(),
                     [rate](unsigned listed) { return rate == static_cast<float>(listed); });
}

bool crystalInRange(float mhz) { return mhz > smallestIgnoredValue && mhz <= largestCrystalMhz; }

std::string crystalRangeText() { return "a crystal is more than 1 and at most 255 MHz"; }

std::string ratesText() {
  std::string text;
  for (const unsigned rate : supportedBaudRates) text += " " + std::to_string(rate);
  return text;
}

std::string lowerCaseLetters(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), lowerLetter<char>);
  return folded;
}

std::string upperCaseLetters(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), upperLetter<char>);
  return folded;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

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

// Letters changed, added or dropped to turn one name into the other, of
// either case alike: the name a slip of the keyboard meant is the nearest.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string x = lowerCaseLetters(a);
  const std::string y = lowerCaseLetters(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The files of `folder` that a build may have meant, the nearest to `name`
// first, then by name.
std::vector<std::string> filesNear(FileSystem& files, const std::string& folder,
                                   const std::string& name) {
  std::vector<std::string> near;
  for (const auto pattern : hexFilePatterns) {
    for (std::string& found :
         files.findAll(folder + std::string(pattern), std::numeric_limits<std::size_t>::max())) {
      if (std::find(near.begin(), near.end(), found) == near.end())
        near.push_back(std::move(found));
    }
  }
  std::sort(near.begin(), near.end(), [&name](const std::string& a, const std::string& b) {
    const std::size_t da = editDistance(a, name);
    const std::size_t db = editDistance(b, name);
    return da != db ? da < db : a < b;
  });
  return near;
}

// The name searched for, the folder, and the HEX files that are there.
void sayWhatWasSearched(Console& console, FileSystem& files, const std::string& folder,
                        const std::string& name) {
  printWrapped(console, "No file matches " + name + " in " +
                            (folder.empty() ? std::string("the current folder") : folder) + ".");
  const std::vector<std::string> near = filesNear(files, folder, name);
  if (near.empty()) {
    std::string kinds;
    for (std::size_t i = 0; i < hexFilePatterns.size(); ++i) {
      if (i > 0) kinds += i + 1 == hexFilePatterns.size() ? " or " : ", ";
      kinds += hexFilePatterns[i].substr(hexFilePatterns[i].find('.'));
    }
    printWrapped(console, "There is no " + kinds + " file in that folder.");
    return;
  }
  std::string list =
      near.size() > 1 ? "HEX files there, the nearest name first:" : "HEX files there:";
  for (std::size_t i = 0; i < near.size() && i < hexFilesNamed; ++i) {
    list += (i == 0 ? " " : ", ") + near[i];
  }
  if (near.size() > hexFilesNamed) {
    list += " and " + std::to_string(near.size() - hexFilesNamed) + " more";
  }
  printWrapped(console, list);
}

}  // namespace

bool namesPort(std::string_view word) {
  constexpr std::string_view portPrefix = "com";
  constexpr std::string_view deviceFolder = "/dev/";
  const std::string lower = lowerCaseLetters(word);
  if (lower.starts_with(portPrefix) && lower.size() > portPrefix.size() &&
      std::all_of(lower.begin() + portPrefix.size(), lower.end(), isDigit)) {
    return true;
  }
  if (word.starts_with(deviceFolder)) return true;
  // The system's own forms; a POSIX path that begins with "/" may be a file.
  return namesSerialDevice(word) && word.front() != deviceFolder.front();
}

namespace {

// The example name where the line names no HEX file that is there.
constexpr std::string_view exampleFileName = "myfile.hex";

// The port came first: the line as it would work, the file moved before it.
void sayFileComesFirst(Console& console, FileSystem& files, const Words& words, std::size_t first) {
  std::vector<std::string> reordered;
  std::string file(exampleFileName);
  for (std::size_t i = first + 1; i < words.size(); ++i) {
    if (file == exampleFileName && !words[i].empty() && namesFile(words[i], files)) {
      file = words[i];
    } else if (!words[i].empty()) {
      reordered.push_back(words[i]);
    }
  }
  reordered.insert(reordered.begin(), {file, words[first]});
  printWrapped(console, words[first] + " names a port: the HEX file comes first, then the port:");
  printWrapped(console, "romsend " + joinWords(reordered));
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
      {"any other number", "refused: 57600 alone, 11.0592, 11059200Hz"},
      {"T89C51RD2", "the chip, or P89C51RD+ (default P89C51RD+)"},
      {std::string(securityWord), "set security bit 2 after the download (default off)"},
  };
}

Settings interpretCommandLine(const Words& words, FileSystem& files, Console& console,
                              Settings fromOptions, const GivenSettings& given) {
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

  // The habit of other tools: the port first. Unless a file has its name,
  // the line as it would work (its folder, /dev/serial/by-id say, may be
  // missing too).
  if (first < words.size() && namesPort(words[first]) && !namesFile(fileWord, files)) {
    console.printText("Can't find .HEX file");
    console.endConsoleLine();
    sayFileComesFirst(console, files, words, first);
    endRun(exitBadCommandLine);
  }
  const std::string searchName = withDefaultExtension(fileWord);
  const std::string directoryPart = folderPartOf(searchName);
  const auto bareName = resolveHexFile(searchName, files);
  if (!bareName) {
    console.printText("Can't find .HEX file");
    console.endConsoleLine();
    sayWhatWasSearched(console, files, directoryPart, searchName.substr(directoryPart.size()));
    endRun(exitFileFault);
  }
  settings.hexFileName = *bareName;
  settings.hexFilePath = directoryPart + *bareName;
  refuseNumbers(console, applyKeywords(settings, fileWord, rest, given));
  return settings;
}

Settings interpretPortWords(const Words& words, Console& console, Settings fromOptions,
                            const GivenSettings& given) {
  Settings settings = std::move(fromOptions);
  // Every word stands where the words after a file name stand.
  refuseNumbers(
      console, applyKeywords(settings, {},
                             std::string(1, wordSeparator) + workingText(joinWords(words)), given));
  return settings;
}

namespace {

// The folder part of a searched name, as the user wrote it.
std::string folderOf(const std::string& searchName) {
  const std::string folder = folderPartOf(searchName);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::optional<std::string> resolveHexFile(const std::string& name, FileSystem& files) {
  // A bare directory stands for every file in it.
  const std::string searchName = !name.empty() && isDirectorySeparator(name.back()) ? name + "*" : name;
  const SearchResult result = files.findFirst(searchName);
  switch (result.status) {
    case SearchStatus::found:
      return result.bareName;
    case SearchStatus::noMatch:
      return std::nullopt;
    case SearchStatus::pathNotFound:
      raise(err::pathNotFound, place::searchPathNotFound, Subject::folder, folderOf(searchName));
    case SearchStatus::permissionDenied:
      raise(err::permissionDenied, place::searchPermissionDenied, Subject::folder, folderOf(searchName));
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
