#include "run/jobs.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "hexfile/data_summary.h"
#include "hexfile/hex_output.h"
#include "hexfile/integrity_pass.h"
#include "isp/answer_doubt.h"
#include "isp/chip_info.h"
#include "isp/compare.h"
#include "isp/display.h"
#include "isp/phases.h"
#include "run/new_file.h"
#include "run/run.h"
#include "run/screens.h"
#include "serial/port_listing.h"
#include "settings/chip_table.h"
#include "settings/command_line.h"
#include "settings/options.h"

namespace romsend {

namespace place {
inline constexpr Place openHexFile = 101;
inline constexpr Place checkOpenHexFile = 103;
inline constexpr Place listPorts = 104;
inline constexpr Place compareOpenHexFile = 105;
inline constexpr Place readCreateFile = 106;
inline constexpr Place readWriteFile = 107;
}  // namespace place

namespace {

// The help screen's option column.
constexpr std::size_t usageColumn = 26;
constexpr std::string_view versionUsage = "--version";
constexpr std::string_view versionAbout = "the program's name and version";

// A word that begins with this is an option.
constexpr char optionMark = '-';
// How messages name the job that no option chooses.
constexpr std::string_view downloadJobName = "the download";

// The settings from the words, the job's banner, and the HEX file opened:
// how a download and a check begin.
void openHexFileNamed(Run& run, const Words& words, void (*banner)(Console&, const Settings&),
                      Place at) {
  run.settings = interpretCommandLine(words, run.files, run.console, run.settings);
  banner(run.console, run.settings);
  run.console.printText("Opening file...");
  openHexFile(run, at);
}

[[noreturn]] void refuse(Run& run, std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) {
    run.console.printText(line);
    run.console.endConsoleLine();
  }
  endRun(exitFailure);
}

// What --read reads: the whole flash, or the range the user gave.
FlashRange rangeToRead(Run& run) {
  const long capacity = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity;
  if (run.settings.range.empty()) return {0, capacity - 1};
  const auto range = parseFlashRange(run.settings.range, capacity);
  if (range) return *range;
  char lastAddress[8];
  std::snprintf(lastAddress, sizeof lastAddress, "%04lX", capacity - 1);
  refuse(run, {"Bad range: --range=" + run.settings.range,
               "Give --range=SSSS-EEEE: the first and the last address, from 0000 to " +
                   std::string(lastAddress) + "."});
}

[[noreturn]] void refuseExisting(Run& run, std::string_view name) {
  refuse(run, {std::string(name) + " exists already: --read writes only a new file"});
}

}  // namespace

void runDownload(Run& run, const Words& words) {
  JobProgress& progress = run.progress;
  progress.job = JobKind::download;
  openHexFileNamed(run, words, printBanner, place::openHexFile);
  openSerialPort(run);
  progress.step = JobStep::checkingFile;
  integrityPass(run);
  progress.step = JobStep::connecting;
  startConnection(run);
  progress.step = JobStep::erasing;
  eraseUsedBlocks(run);
  progress.step = JobStep::programming;
  programmingPass(run);
  progress.step = JobStep::readingBack;
  checkRecordsInDoubt(run);
  if (run.settings.verify) verifyDownload(run);
  progress.step = JobStep::finishing;
  finishDownload(run);
}

void runChipInfo(Run& run, const Words& words) {
  run.progress.job = JobKind::info;
  run.settings = interpretPortWords(words, run.settings);
  printChipJobBanner(run.console, run.settings, "chip info", false);
  openSerialPort(run);
  run.progress.step = JobStep::asking;
  pingLoader(run);
  const auto values = readChipValues(run, allChipReads());
  run.progress.step = JobStep::done;
  endRun(printChipValues(run.console, values) ? exitSuccess : exitFailure);
}

void runEraseAll(Run& run, const Words& words) {
  run.progress.job = JobKind::eraseAll;
  run.settings = interpretPortWords(words, run.settings);
  printChipJobBanner(run.console, run.settings, "full chip erase", true);
  openSerialPort(run);
  startConnection(run);
  run.progress.step = JobStep::erasingChip;
  eraseWholeChip(run);
  run.progress.step = JobStep::asking;
  const auto values = readChipValues(run, startupReads());
  run.progress.step = JobStep::done;
  run.console.printText("Chip erased: every flash byte FF, the security bits cleared");
  run.console.endConsoleLine();
  endRun(printChipValues(run.console, values) ? exitSuccess : exitFailure);
}

void runCheck(Run& run, const Words& words) {
  openHexFileNamed(run, words, printCheckBanner, place::checkOpenHexFile);
  integrityPass(run);
  closeHexFile(run);
  printErasePlan(run.console, run.pageMap);
  printDataSummary(run.console, run.dataSummary);
  endRun(exitSuccess);
}

void runCompare(Run& run, const Words& words) {
  run.progress.job = JobKind::compare;
  openHexFileNamed(run, words, printCompareBanner, place::compareOpenHexFile);
  openSerialPort(run);
  integrityPass(run);
  startConnection(run);
  run.progress.step = JobStep::readingFlash;
  const Comparison comparison = compareWithChip(run, "Comparing...");
  run.progress.step = JobStep::done;
  closeHexFile(run);
  run.console.endConsoleLine();
  printComparison(run.console, comparison);
  endRun(comparison.agrees() ? exitSuccess : exitFailure);
}

void runRead(Run& run, const Words& words) {
  run.progress.job = JobKind::read;
  // Leading blanks, and options taken out before the name, are empty words.
  auto first = words.begin();
  while (first != words.end() && first->empty()) ++first;
  const std::string name = first == words.end() ? std::string() : *first;
  run.settings = interpretPortWords(
      Words(first == words.end() ? words.end() : first + 1, words.end()), run.settings);
  if (name.empty()) refuse(run, {"Give --read the name of a new file to write the flash into"});
  const FlashRange range = rangeToRead(run);
  if (run.files.exists(name)) refuseExisting(run, name);
  printChipJobBanner(run.console, run.settings, "read into " + name, true);
  NewFile file(run.files, name, place::readCreateFile);
  openSerialPort(run);
  startConnection(run);
  run.console.endConsoleLine();
  run.console.printText("Reading flash...");
  run.progress.step = JobStep::readingFlash;
  const std::vector<std::uint8_t> flash = displayFlash(run, range);
  run.console.endConsoleLine();
  if (!file.complete(intelHexText(range.first, flash), place::readWriteFile)) {
    refuseExisting(run, name);
  }
  run.progress.step = JobStep::complete;
  run.console.printText("Flash " + rangeText(range) + " (" + std::to_string(range.size()) +
                        " bytes) written to " + name);
  run.console.endConsoleLine();
  run.progress.step = JobStep::done;
  endRun(exitSuccess);
}

void runListPorts(Run& run, const Words&) {
  const auto ports = run.ports.listPorts();
  // A listing that failed must not pass for a machine without ports.
  if (!ports) raise(err::deviceIoError, place::listPorts, Subject::portList);
  printPortList(run.console, *ports);
  endRun(exitSuccess);
}

namespace {

const Job* jobChosenBy(std::string_view word) {
  for (const Job& job : JobTable) {
    if (word == job.option) return &job;
  }
  return nullptr;
}

bool standsAlone(std::string_view word) {
  for (const auto help : helpOptions) {
    if (word == help) return true;
  }
  return word == versionOption;
}

[[noreturn]] void refuseOption(Console& console, const std::string& text) {
  console.printText(text);
  console.endConsoleLine();
  endRun(exitFailure);
}

}  // namespace

JobChoice readOptions(const Words& words, Settings& settings, Console& console) {
  JobChoice choice;
  // Leading blanks are empty words; the first word is the first after them.
  auto first = words.begin();
  while (first != words.end() && first->empty()) ++first;
  if (first != words.end()) choice.job = jobChosenBy(*first);
  choice.words.assign(choice.job != nullptr ? first + 1 : words.begin(), words.end());
  const std::string_view job = choice.job != nullptr ? choice.job->option : downloadJob;

  for (std::string& word : choice.words) {
    if (word.empty() || word.front() != optionMark) continue;
    const std::string named = "Option " + word;
    // After the file name it would be ignored, and "blink.hex --check"
    // would download.
    if (jobChosenBy(word) != nullptr) {
      refuseOption(console, named + " must come first: it chooses the job");
    }
    if (standsAlone(word)) refuseOption(console, named + " must stand alone: romsend " + word);
    const ModifierOption* option = findModifier(word);
    // Never a file name: a file whose name begins with "-" is "./-name".
    if (option == nullptr) {
      refuseOption(console, "Unknown option " + word + ": romsend --help lists the options");
    }
    if (const auto fault = modifierFault(*option, word)) refuseOption(console, *fault);
    if (!appliesTo(*option, job)) {
      refuseOption(console, "Option " + std::string(option->name) + " does not apply to " +
                                std::string(job == downloadJob ? downloadJobName : job));
    }
    applyModifier(*option, word, settings);
    word.clear();
  }
  return choice;
}

std::vector<std::string_view> jobsBeforeAFileName() {
  std::vector<std::string_view> options;
  for (const Job& job : JobTable) {
    if (job.fileNameNext) options.push_back(job.option);
  }
  return options;
}

void showOptions(Console& console) {
  const auto line = [&console](std::string_view usage, std::string_view about) {
    console.printText(paddedTo("  " + std::string(usage), usageColumn) + std::string(about));
    console.endConsoleLine();
  };
  console.printText("Options, before the other words:");
  console.endConsoleLine();
  for (const Job& job : JobTable) line(job.usage, job.about);
  line(versionUsage, versionAbout);
  console.printText("Options anywhere among the words:");
  console.endConsoleLine();
  for (const ModifierOption& option : ModifierTable) line(option.usage, option.about);
  console.printText("Words, in any order after the file:");
  console.endConsoleLine();
  for (const CommandWord& word : commandWords()) line(word.example, word.about);
  console.printText("The manual page (man romsend) has every rule, the messages and the errors.");
  console.endConsoleLine();
}

}  // namespace romsend
