#pragma once
// The options that change a job rather than choose one. They may stand
// anywhere among the words and are taken out of them before the keyword
// searches, like device paths; each row names the jobs it applies to by the
// option that chooses the job. New options are new rows.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/production_options.h"
#include "settings/settings.h"

namespace romsend {

// The download is the job that no option chooses.
inline constexpr std::string_view downloadJob = "";
// The job that only shows the settings in force: every option and every
// setting of the file is for it.
inline constexpr std::string_view settingsJob = "--settings";

// How a job reads the words after its option.
enum class JobWords {
  hexFile,    // a HEX file's name, then the keywords: the download, --check, --compare
  newFile,    // the name of a file to write, taken as it stands, then the port's keywords
  portWords,  // the port's keywords alone: --info, --erase-all, --settings
  none,       // no words: --list-ports
};

// The options that choose a job, as the first word; the job table of the
// run has a row for each.
struct JobOption {
  std::string_view option;
  JobWords words;
};
inline constexpr std::array<JobOption, 7> JobOptions{{
    {"--info", JobWords::portWords},
    {"--erase-all", JobWords::portWords},
    {"--check", JobWords::hexFile},
    {"--compare", JobWords::hexFile},
    {"--read", JobWords::newFile},
    {"--list-ports", JobWords::none},
    {settingsJob, JobWords::portWords},
}};

// The row of the option that chooses a job, or null.
const JobOption* findJobOption(std::string_view word);
// How the job chosen by `job` (an option text, or downloadJob) reads its words.
JobWords jobWords(std::string_view job);
// Whether the argument after the option is a file's name, whole.
inline bool takesFileName(JobWords words) {
  return words == JobWords::hexFile || words == JobWords::newFile;
}

// Jobs by the option that chooses them.
inline constexpr std::array<std::string_view, 1> downloadJobOnly{downloadJob};
inline constexpr std::array<std::string_view, 5> portOpeningJobs{
    downloadJob, "--info", "--erase-all", "--compare", "--read"};
inline constexpr std::array<std::string_view, 1> readJobOnly{"--read"};
// The jobs a production line runs on several boards, one after another, and
// tells a script about: one file cannot take several chips (--read), and
// --check opens no port.
inline constexpr std::array<std::string_view, 4> boardJobs{downloadJob, "--info", "--erase-all",
                                                           "--compare"};

// Between an option's name and its value.
inline constexpr char optionValueMark = '=';

// "--baud" of "--baud=57600"; the word itself where it has no value.
inline std::string_view optionNameOf(std::string_view word) {
  return word.substr(0, word.find(optionValueMark));
}
// The text behind "=", or nullopt when the word has no "=".
inline std::optional<std::string_view> optionValueOf(std::string_view word) {
  const auto mark = word.find(optionValueMark);
  if (mark == std::string_view::npos) return std::nullopt;
  return word.substr(mark + 1);
}

struct ModifierOption {
  std::string_view name;  // "--verify", or "--enter" for "--enter=SEQ"
  std::string_view usage;
  std::string_view about;                  // for the help screen
  std::span<const std::string_view> jobs;  // the jobs it applies to
  // What it sets: a flag the option alone sets, the text it takes after
  // "=", kept as typed, or a whole number from `least` to `most`. A flag
  // with a number takes the number or no value at all (--repeat,
  // --repeat=5); otherwise exactly one is set.
  bool Settings::*flag = nullptr;
  std::string Settings::*text = nullptr;
  int Settings::*number = nullptr;
  int least = 0;
  int most = 0;
  // What is wrong with the text it takes, or nullopt; null: any text.
  std::optional<std::string> (*check)(std::string_view value) = nullptr;
  // What the flag is set to: false for the options that undo another
  // (--no-verify, --handshake), so that the command line always wins over
  // the settings file.
  bool flagValue = true;
};

// Boards a production loop makes at most (--repeat=N).
inline constexpr int mostRepeatedBoards = 999'999'999;

inline constexpr std::array<ModifierOption, 17> ModifierTable{{
    {"--verify", "--verify", "after a download, read the flash back and compare", downloadJobOnly,
     &Settings::verify, nullptr},
    {.name = "--no-verify",
     .usage = "--no-verify",
     .about = "no reading back (undoes verify = yes)",
     .jobs = downloadJobOnly,
     .flag = &Settings::verify,
     .flagValue = false},
    {"--no-handshake", "--no-handshake", "never wait for CTS and DSR (a three-wire cable)",
     portOpeningJobs, &Settings::noHandshake, nullptr},
    {.name = "--handshake",
     .usage = "--handshake",
     .about = "wait for CTS and DSR (undoes handshake = no)",
     .jobs = portOpeningJobs,
     .flag = &Settings::noHandshake,
     .flagValue = false},
    {"--enter", "--enter=SEQ", "steps of DTR and RTS after the open: rts,dtr,100,-dtr",
     portOpeningJobs, nullptr, &Settings::enterSequence},
    {"--leave", "--leave=SEQ", "steps of DTR and RTS before the port closes", portOpeningJobs,
     nullptr, &Settings::leaveSequence},
    {"--board", "--board=NAME", "a board's DTR and RTS wiring to RST and PSEN, or none", portOpeningJobs,
     nullptr, &Settings::boardName},
    {"--range", "--range=SSSS-EEEE", "with --read: the addresses to read, e.g. 0000-1FFF",
     readJobOnly, nullptr, &Settings::range},
    {"--pack", "--pack=N", "join the file's bytes into records of up to N (1-128)", downloadJobOnly,
     nullptr, nullptr, &Settings::packLimit, 1, 128},
    {"--no-pack", "--no-pack", "send the file's own records (the P89C51RD+'s default)",
     downloadJobOnly, &Settings::noPack, nullptr},
    {"--ports", "--ports=P1,P2,...", "the job on each of these ports at once, a board each",
     boardJobs, nullptr, &Settings::ports, nullptr, 0, 0, portListFault},
    {"--repeat", "--repeat[=N]", "a board after another, until N succeeded or Ctrl+C", boardJobs,
     &Settings::repeat, nullptr, &Settings::repeatBoards, 1, mostRepeatedBoards},
    {"--serial", "--serial=ADDR:BYTES:FORM",
     "a number a board at ADDR: BYTES of big, little, ascii", downloadJobOnly, nullptr,
     &Settings::serial, nullptr, 0, 0, serialFieldFault},
    {"--serial-file", "--serial-file=FILE", "the next serial number (default romsend-serial.txt)",
     downloadJobOnly, nullptr, &Settings::serialFile},
    {"--serial-start", "--serial-start=N", "make the serial number file, starting at N",
     downloadJobOnly, nullptr, &Settings::serialStart, nullptr, 0, 0, serialStartFault},
    {"--json", "--json", "results as JSON lines; the transcript to stderr", boardJobs,
     &Settings::json, nullptr},
    {"--log", "--log=FILE", "add each board's result to FILE, one JSON line a board", boardJobs,
     nullptr, &Settings::logFile},
}};


// What is wrong with the value given to the option (a number out of its
// range, what its check says), or nullopt. optionFault checks first that a
// value is there where one is needed.
std::optional<std::string> modifierValueFault(const ModifierOption& option,
                                              std::string_view value);

// An option of that name given a second time, as `word`, after `earlier`:
// nothing when both say the same, else the message that names both (the
// last one must not win silently).
std::optional<std::string> repeatFault(std::string_view name, std::string_view earlier,
                                       std::string_view word);

// Stores what `word` sets into `settings`; the word has no fault.
void applyModifier(const ModifierOption& option, std::string_view word, Settings& settings);

// For a short option of the well-known flashers (-p, -P, -b, -c, -U), what
// romsend takes instead, shown with `value`, the word after it where that
// helps ("-b 115200": "write 115200 baud"); nullopt for any other word.
std::optional<std::string> otherFlashersWay(std::string_view option, std::string_view value);

// What is wrong with the options taken together (a serial number file
// without the number), or nullopt: the option at fault and the message.
struct ModifiersConflict {
  std::string_view option;
  std::string text;
};
std::optional<ModifiersConflict> modifiersConflict(const Settings& settings);

// The name of the setting an option sets, as a settings file writes it: the
// option's name without its dashes, and without the "no-" of an option
// that says no ("--pack" and "--no-pack": "pack").
std::string_view settingNameOf(std::string_view optionName);

}  // namespace romsend
