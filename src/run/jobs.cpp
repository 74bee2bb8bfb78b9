#include "run/jobs.h"

#include <string>

#include "hexfile/data_summary.h"
#include "hexfile/integrity_pass.h"
#include "isp/chip_info.h"
#include "isp/phases.h"
#include "run/run.h"
#include "run/screens.h"
#include "serial/port_listing.h"
#include "settings/command_line.h"

namespace romsend {

namespace place {
inline constexpr Place openHexFile = 101;
inline constexpr Place checkOpenHexFile = 103;
inline constexpr Place listPorts = 104;
}  // namespace place

namespace {

// The help screen's option column.
constexpr std::size_t usageColumn = 24;
constexpr std::string_view versionUsage = "--version";
constexpr std::string_view versionAbout = "the program's name and version";

// The settings from the command tail, the job's banner, and the HEX file
// opened: how a download and a check begin.
void openHexFileNamed(Run& run, std::string_view commandTail,
                      void (*banner)(Console&, const Settings&), Place at) {
  run.settings = interpretCommandLine(commandTail, run.files, run.console);
  banner(run.console, run.settings);
  run.console.printText("Opening file...");
  openHexFile(run, at);
}

}  // namespace

void runDownload(Run& run, std::string_view commandTail) {
  openHexFileNamed(run, commandTail, printBanner, place::openHexFile);
  openSerialPort(run);
  integrityPass(run);
  startConnection(run);
  eraseUsedBlocks(run);
  programmingPass(run);
  finishDownload(run);
}

void runChipInfo(Run& run, std::string_view words) {
  run.settings = interpretPortWords(words);
  printChipJobBanner(run.console, run.settings, "chip info", false);
  openSerialPort(run);
  pingLoader(run);
  const auto values = readChipValues(run, allChipReads());
  closeEverything(run);
  endRun(printChipValues(run.console, values) ? exitSuccess : exitFailure);
}

void runEraseAll(Run& run, std::string_view words) {
  run.settings = interpretPortWords(words);
  printChipJobBanner(run.console, run.settings, "full chip erase", true);
  openSerialPort(run);
  startConnection(run);
  eraseWholeChip(run);
  const auto values = readChipValues(run, startupReads());
  closeEverything(run);
  run.console.printText("Chip erased: every flash byte FF, the security bits cleared");
  run.console.endConsoleLine();
  endRun(printChipValues(run.console, values) ? exitSuccess : exitFailure);
}

void runCheck(Run& run, std::string_view commandTail) {
  openHexFileNamed(run, commandTail, printCheckBanner, place::checkOpenHexFile);
  integrityPass(run);
  closeEverything(run);
  printErasePlan(run.console, run.pageMap);
  printDataSummary(run.console, run.dataSummary);
  endRun(exitSuccess);
}

void runListPorts(Run& run, std::string_view) {
  const auto ports = run.ports.listPorts();
  // A listing that failed must not pass for a machine without ports.
  if (!ports) raise(err::deviceIoError, place::listPorts);
  printPortList(run.console, *ports);
  endRun(exitSuccess);
}

void showOptions(Console& console) {
  console.printText("Options, before the other words:");
  console.endConsoleLine();
  const auto line = [&console](std::string_view usage, std::string_view about) {
    console.printText(paddedTo("  " + std::string(usage), usageColumn) + std::string(about));
    console.endConsoleLine();
  };
  for (const Job& job : JobTable) line(job.usage, job.about);
  line(versionUsage, versionAbout);
}

}  // namespace romsend
