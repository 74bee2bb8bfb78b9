#include "run/jobs.h"

#include <algorithm>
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
#include "platform/system_names.h"
#include "run/new_file.h"
#include "run/run.h"
#include "run/screens.h"
#include "run/serial_numbers.h"
#include "serial/port_listing.h"
#include "settings/chip_table.h"
#include "settings/command_line.h"
#include "settings/named_options.h"
#include "settings/options.h"
#include "settings/setting_texts.h"
#include "settings/settings_file.h"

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

// The job's banner, and the HEX file opened: how a download and a check
// begin.
void openHexFileNamed(Run& run, void (*banner)(Console&, const Settings&), Place at) {
  printSettingsNote(run.console, run.settings);
  banner(run.console, run.settings);
  run.console.printText("Opening file...");
  openHexFile(run, at);
}

// What --read reads: the whole flash, or the range the user gave.
FlashRange rangeToRead(Run& run) {
  const long capacity = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity;
  if (run.settings.range.empty()) return {0, capacity - 1};
  const auto range = parseFlashRange(run.settings.range, capacity);
  if (range) return *range;
  const std::string lastAddress = hexAddress(capacity - 1);
  const std::string fileLine = fileLineOf("range", run.settings);
  const std::string given = fileLine.empty() ? std::string("Bad range: --range=")
                                             : fileLine + ": Bad range: range = ";
  refuse(run.console, exitBadCommandLine,
         {given + run.settings.range,
          "Give --range=SSSS-EEEE: the first and the last address, from 0000 to " +
              std::string(lastAddress) + "."});
}

[[noreturn]] void refuseExisting(Run& run, std::string_view name) {
  refuse(run.console, exitFileFault,
         {std::string(name) + " exists already: --read writes only a new file"});
}

}  // namespace

void prepareDownload(Run& run) {
  run.progress.job = JobKind::download;
  openHexFileNamed(run, printBanner, place::openHexFile);
  run.progress.step = JobStep::checkingFile;
  integrityPass(run);
}

void runDownload(Run& run) {
  run.progress.job = JobKind::download;
  openHexFileNamed(run, printBanner, place::openHexFile);
  openSerialPort(run);
  run.progress.step = JobStep::checkingFile;
  integrityPass(run);
  downloadOnPort(run);
}

void downloadOnPort(Run& run) {
  JobProgress& progress = run.progress;
  progress.job = JobKind::download;
  progress.step = JobStep::connecting;
  startConnection(run);
  if (!run.settings.serial.empty()) takeSerialNumber(run);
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

void prepareChipInfo(Run& run) {
  run.progress.job = JobKind::info;
  printSettingsNote(run.console, run.settings);
  printChipJobBanner(run.console, run.settings, "chip info", false);
}

void runChipInfo(Run& run) {
  prepareChipInfo(run);
  openSerialPort(run);
  chipInfoOnPort(run);
}

void chipInfoOnPort(Run& run) {
  run.progress.job = JobKind::info;
  run.progress.step = JobStep::asking;
  pingLoader(run);
  run.chipValues = readChipValues(run, allChipReads());
  run.progress.step = JobStep::done;
  const bool understood = printChipValues(run.console, run.chipValues);
  checkChipIds(run);
  endRun(understood ? exitSuccess : exitFailure);
}

void prepareEraseAll(Run& run) {
  run.progress.job = JobKind::eraseAll;
  printSettingsNote(run.console, run.settings);
  printChipJobBanner(run.console, run.settings, "full chip erase", true);
}

void runEraseAll(Run& run) {
  prepareEraseAll(run);
  openSerialPort(run);
  eraseAllOnPort(run);
}

void eraseAllOnPort(Run& run) {
  run.progress.job = JobKind::eraseAll;
  run.progress.step = JobStep::connecting;
  startConnection(run);
  run.progress.step = JobStep::erasingChip;
  eraseWholeChip(run);
  run.progress.step = JobStep::asking;
  run.chipValues = readChipValues(run, startupReads());
  run.progress.step = JobStep::done;
  run.console.printText("Chip erased: every flash byte FF, the security bits cleared");
  run.console.endConsoleLine();
  endRun(printChipValues(run.console, run.chipValues) ? exitSuccess : exitFailure);
}

void runCheck(Run& run) {
  openHexFileNamed(run, printCheckBanner, place::checkOpenHexFile);
  integrityPass(run);
  closeHexFile(run);
  printErasePlan(run.console, run.pageMap);
  printDataSummary(run.console, run.dataSummary);
  endRun(exitSuccess);
}

void prepareCompare(Run& run) {
  run.progress.job = JobKind::compare;
  openHexFileNamed(run, printCompareBanner, place::compareOpenHexFile);
  integrityPass(run);
}

void runCompare(Run& run) {
  run.progress.job = JobKind::compare;
  openHexFileNamed(run, printCompareBanner, place::compareOpenHexFile);
  openSerialPort(run);
  integrityPass(run);
  compareOnPort(run);
}

void compareOnPort(Run& run) {
  run.progress.job = JobKind::compare;
  run.progress.step = JobStep::connecting;
  startConnection(run);
  run.progress.step = JobStep::readingFlash;
  const Comparison& comparison = run.comparison.emplace(compareWithChip(run, "Comparing..."));
  run.progress.step = JobStep::done;
  closeHexFile(run);
  run.console.endConsoleLine();
  printComparison(run.console, comparison);
  endRun(comparison.agrees() ? exitSuccess : exitDifference);
}

void runRead(Run& run) {
  run.progress.job = JobKind::read;
  const std::string& name = run.settings.readInto;
  const FlashRange range = rangeToRead(run);
  if (run.files.exists(name)) refuseExisting(run, name);
  printSettingsNote(run.console, run.settings);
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
  printWrapped(run.console, "Flash " + rangeText(range) + " (" + std::to_string(range.size()) +
                                " bytes) written to " + name);
  run.progress.step = JobStep::done;
  endRun(exitSuccess);
}

void runListPorts(Run& run) {
  const auto ports = run.ports.listPorts();
  // A listing that failed must not pass for a machine without ports.
  if (!ports) raise(err::deviceIoError, place::listPorts, Subject::portList);
  printPortList(run.console, *ports);
  endRun(exitSuccess);
}

void runShowSettings(Run& run) {
  printSettingsInForce(run.console, run.settings);
  endRun(exitSuccess);
}

const Job& jobChosenBy(std::string_view option) {
  for (const Job& job : JobTable) {
    if (job.option == option) return job;
  }
  return DownloadJob;
}

void showOptions(Console& console) {
  const auto line = [&console](std::string_view usage, std::string_view about) {
    std::string text = "  " + std::string(usage);
    // A usage that reaches the column gets its words on a line of their own.
    if (text.size() >= usageColumn) {
      console.printText(text);
      console.endConsoleLine();
      text.clear();
    }
    console.printText(paddedTo(text, usageColumn) + std::string(about));
    console.endConsoleLine();
  };
  console.printText("Options, before the other words:");
  console.endConsoleLine();
  for (const Job& job : JobTable) line(job.usage, job.about);
  line(versionUsage, versionAbout);
  console.printText("Options anywhere among the words:");
  console.endConsoleLine();
  for (const NamedOption& option : NamedOptionTable) line(option.usage, option.about);
  for (const ModifierOption& option : ModifierTable) line(option.usage, option.about);
  for (const SettingsFileOption& option : SettingsFileOptions) line(option.usage, option.about);
  console.printText("Words, in any order after the file:");
  console.endConsoleLine();
  for (const CommandWord& word : commandWords()) line(word.example, word.about);
  console.printText(manualPointer());
  console.endConsoleLine();
}

}  // namespace romsend
