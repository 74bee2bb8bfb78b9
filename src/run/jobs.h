#pragma once
// What romsend does: one job a command line, each a short sequence of the
// phases, chosen in one place by the option that begins the command tail.

#include <array>
#include <vector>
#include <string_view>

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
};

// The download: the HEX file and the words after it.
[[noreturn]] void runDownload(Run& run, const Words& words);
// Opens the port, pings the loader, reads out what it tells about the chip.
[[noreturn]] void runChipInfo(Run& run, const Words& words);
// Opens the port, pings, sends the crystal, erases the whole chip.
[[noreturn]] void runEraseAll(Run& run, const Words& words);
// The file search and the integrity pass of a download, with no port.
[[noreturn]] void runCheck(Run& run, const Words& words);
// What a download does up to the crystal, then the chip's flash read back
// where the file has data and compared with it. Writes nothing to the chip.
[[noreturn]] void runCompare(Run& run, const Words& words);
// The flash (or settings.range) read out into a new Intel HEX file, whose
// name is the first word, taken as it stands.
[[noreturn]] void runRead(Run& run, const Words& words);
// The machine's serial ports.
[[noreturn]] void runListPorts(Run& run, const Words& words);

inline constexpr std::array<Job, 6> JobTable{{
    {"--info", "--info [words]", "ask the chip: ids, boot vector, status, security bits",
     false, runChipInfo},
    {"--erase-all", "--erase-all [words]", "erase the whole chip, security bits included",
     false, runEraseAll},
    {"--check", "--check FILE [words]", "check a .HEX file for the chip, without a port", true,
     runCheck},
    {"--compare", "--compare FILE [words]", "compare the chip's flash with a .HEX file", true,
     runCompare},
    {"--read", "--read FILE [words]", "read the flash out into a new .HEX file", true, runRead},
    {"--list-ports", "--list-ports", "list this machine's serial ports", false, runListPorts},
}};

// The options whose next argument is a file's name.
std::vector<std::string_view> jobsBeforeAFileName();

// Each of these is the whole command tail or nothing.
inline constexpr std::array<std::string_view, 2> helpOptions{"-h", "--help"};
inline constexpr std::string_view versionOption = "--version";

// The job the words choose (null: the download) and the words its rules
// read.
struct JobChoice {
  const Job* job = nullptr;
  Words words;
};

// A job's option chooses it only as the first word; the options that
// change a job may stand anywhere, are stored into `settings` and leave an
// empty word. A job's option anywhere else, a help or version option among
// other words, an unknown option, an ill-formed one or one the job does not
// take: a message, and the run ends (exit 1) before anything is opened.
JobChoice readOptions(const Words& words, Settings& settings, Console& console);

// The help screen's list of the options.
void showOptions(Console& console);

}  // namespace romsend
