#pragma once
// What romsend does: one job a command line, each a short sequence of the
// phases, chosen in one place by the option that begins the command tail.

#include <array>
#include <string_view>
#include <vector>

#include "settings/options.h"
#include "settings/read_settings.h"

namespace romsend {

struct Run;
class Console;

struct Job {
  std::string_view option;  // the first word that chooses it
  std::string_view usage;   // for the help screen
  std::string_view about;
  // The settings in run.settings; ends the run, never returns.
  void (*run)(Run& run);
  // The same job in two parts, for boards that share what comes before any
  // port: `prepare` prints the banner and checks the file, once; `onPort`
  // does the rest on a board's own run, whose port is open and which holds
  // what `prepare` left. Null for the jobs that take no board.
  void (*prepare)(Run& run) = nullptr;
  void (*onPort)(Run& run) = nullptr;
};

// The download: the HEX file and the words after it.
[[noreturn]] void runDownload(Run& run);
void prepareDownload(Run& run);
[[noreturn]] void downloadOnPort(Run& run);
// Opens the port, pings the loader, reads out what it tells about the chip.
[[noreturn]] void runChipInfo(Run& run);
void prepareChipInfo(Run& run);
[[noreturn]] void chipInfoOnPort(Run& run);
// Opens the port, pings, sends the crystal, erases the whole chip.
[[noreturn]] void runEraseAll(Run& run);
void prepareEraseAll(Run& run);
[[noreturn]] void eraseAllOnPort(Run& run);
// The file search and the integrity pass of a download, with no port.
[[noreturn]] void runCheck(Run& run);
// What a download does up to the crystal, then the chip's flash read back
// where the file has data and compared with it. Writes nothing to the chip.
[[noreturn]] void runCompare(Run& run);
void prepareCompare(Run& run);
[[noreturn]] void compareOnPort(Run& run);
// The flash (or settings.range) read out into the new Intel HEX file
// settings.readInto.
[[noreturn]] void runRead(Run& run);
// The machine's serial ports.
[[noreturn]] void runListPorts(Run& run);
// The settings in force and where each comes from; opens nothing.
[[noreturn]] void runShowSettings(Run& run);

// In the order of the options that choose them (JobOptions).
inline constexpr std::array<Job, 7> JobTable{{
    {"--info", "--info [words]", "ask the chip: ids, boot vector, status, security bits",
     runChipInfo, prepareChipInfo, chipInfoOnPort},
    {"--erase-all", "--erase-all [words]", "erase the whole chip, security bits included",
     runEraseAll, prepareEraseAll, eraseAllOnPort},
    {"--check", "--check FILE [words]", "check a .HEX file for the chip, without a port", runCheck},
    {"--compare", "--compare FILE [words]", "compare the chip's flash with a .HEX file", runCompare,
     prepareCompare, compareOnPort},
    {"--read", "--read FILE [words]", "read the flash out into a new .HEX file", runRead},
    {"--list-ports", "--list-ports", "list this machine's serial ports", runListPorts},
    {settingsJob, "--settings [words]", "the settings in force and where each comes from",
     runShowSettings},
}};

constexpr bool jobTableFollowsJobOptions() {
  for (std::size_t i = 0; i < JobTable.size(); ++i) {
    if (JobTable[i].option != JobOptions[i].option) return false;
  }
  return JobTable.size() == JobOptions.size();
}
static_assert(jobTableFollowsJobOptions(), "a job for every option that chooses one");

// The job that no option chooses.
inline constexpr Job DownloadJob{"", "", "", runDownload, prepareDownload, downloadOnPort};

// The job of the option that chose it (downloadJob: the download).
const Job& jobChosenBy(std::string_view option);

// The help screen's list of the options.
void showOptions(Console& console);

}  // namespace romsend
