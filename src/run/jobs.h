#pragma once
// What romsend does: one job a command line, each a short sequence of the
// phases, chosen in one place by the option that begins the command tail.

#include <array>
#include <string_view>
#include <vector>

#include "settings/command_line.h"

namespace romsend {

struct Run;
struct Settings;
class Console;

struct Job {
  std::string_view option;  // the first word that chooses it
  std::string_view usage;   // for the help screen
  std::string_view about;
  bool fileNameNext;  // the argument after the option is a file's name, whole
  // The words after the option, the options that change the job taken out
  // and already in run.settings; ends the run, never returns.
  void (*run)(Run& run, const Words& words);
  // The same job in two parts, for boards that share what comes before any
  // port: `prepare` takes the settings from the words, prints the banner and
  // checks the file, once; `onPort` does the rest on a board's own run,
  // whose port is open and which holds what `prepare` left. Null for the
  // jobs that take no board.
  void (*prepare)(Run& run, const Words& words) = nullptr;
  void (*onPort)(Run& run) = nullptr;
};

// The download: the HEX file and the words after it.
[[noreturn]] void runDownload(Run& run, const Words& words);
void prepareDownload(Run& run, const Words& words);
[[noreturn]] void downloadOnPort(Run& run);
// Opens the port, pings the loader, reads out what it tells about the chip.
[[noreturn]] void runChipInfo(Run& run, const Words& words);
void prepareChipInfo(Run& run, const Words& words);
[[noreturn]] void chipInfoOnPort(Run& run);
// Opens the port, pings, sends the crystal, erases the whole chip.
[[noreturn]] void runEraseAll(Run& run, const Words& words);
void prepareEraseAll(Run& run, const Words& words);
[[noreturn]] void eraseAllOnPort(Run& run);
// The file search and the integrity pass of a download, with no port.
[[noreturn]] void runCheck(Run& run, const Words& words);
// What a download does up to the crystal, then the chip's flash read back
// where the file has data and compared with it. Writes nothing to the chip.
[[noreturn]] void runCompare(Run& run, const Words& words);
void prepareCompare(Run& run, const Words& words);
[[noreturn]] void compareOnPort(Run& run);
// The flash (or settings.range) read out into a new Intel HEX file, whose
// name is the first word, taken as it stands.
[[noreturn]] void runRead(Run& run, const Words& words);
// The machine's serial ports.
[[noreturn]] void runListPorts(Run& run, const Words& words);

inline constexpr std::array<Job, 6> JobTable{{
    {"--info", "--info [words]", "ask the chip: ids, boot vector, status, security bits", false,
     runChipInfo, prepareChipInfo, chipInfoOnPort},
    {"--erase-all", "--erase-all [words]", "erase the whole chip, security bits included", false,
     runEraseAll, prepareEraseAll, eraseAllOnPort},
    {"--check", "--check FILE [words]", "check a .HEX file for the chip, without a port", true,
     runCheck},
    {"--compare", "--compare FILE [words]", "compare the chip's flash with a .HEX file", true,
     runCompare, prepareCompare, compareOnPort},
    {"--read", "--read FILE [words]", "read the flash out into a new .HEX file", true, runRead},
    {"--list-ports", "--list-ports", "list this machine's serial ports", false, runListPorts},
}};

// The job that no option chooses.
inline constexpr Job DownloadJob{"", "", "", false, runDownload, prepareDownload, downloadOnPort};

// The options whose next argument is a file's name.
std::vector<std::string_view> jobsBeforeAFileName();

// Anywhere among the words, these show the help; the system may have a
// word of its own too ("/?").
inline constexpr std::array<std::string_view, 2> helpOptions{"-h", "--help"};
// The whole command tail or nothing.
inline constexpr std::string_view versionOption = "--version";

// Whether any of the words asks for the help.
bool asksForHelp(const Words& words);

// The job the words choose (null: the download) and the words its rules
// read.
struct JobChoice {
  const Job* job = nullptr;
  Words words;
};

// A job's option chooses it only as the first word; the options that
// change a job may stand anywhere, are stored into `settings` and leave an
// empty word. A job's option anywhere else, the version option among other
// words, an unknown option (with romsend's way for the short options of
// other flashers), an ill-formed one or one the job does not take: a
// message, and the run ends (exit 2) before anything is opened.
JobChoice readOptions(const Words& words, Settings& settings, Console& console);

// The help screen's list of the options.
void showOptions(Console& console);

}  // namespace romsend
