#pragma once
// What romsend does: one job a command line, each a short sequence of the
// phases, chosen in one place by the option that begins the command tail.

#include <array>
#include <string_view>

namespace romsend {

struct Run;
class Console;

struct Job {
  std::string_view option;  // the first word that chooses it
  std::string_view usage;   // for the help screen
  std::string_view about;
  // The words after the option; ends the run, never returns.
  void (*run)(Run& run, std::string_view words);
};

// The download: the HEX file and the words after it.
[[noreturn]] void runDownload(Run& run, std::string_view commandTail);
// Opens the port, pings the loader, reads out what it tells about the chip.
[[noreturn]] void runChipInfo(Run& run, std::string_view words);
// Opens the port, pings, sends the crystal, erases the whole chip.
[[noreturn]] void runEraseAll(Run& run, std::string_view words);
// The file search and the integrity pass of a download, with no port.
[[noreturn]] void runCheck(Run& run, std::string_view commandTail);
// What a download does up to the crystal, then the chip's flash read back
// where the file has data and compared with it. Writes nothing to the chip.
[[noreturn]] void runCompare(Run& run, std::string_view commandTail);
// The flash (or settings.range) read out into a new Intel HEX file, whose
// name is the first word, taken as it stands.
[[noreturn]] void runRead(Run& run, std::string_view words);
// The machine's serial ports.
[[noreturn]] void runListPorts(Run& run, std::string_view words);

inline constexpr std::array<Job, 6> JobTable{{
    {"--info", "--info [words]", "ask the chip: ids, boot vector, status, security bits",
     runChipInfo},
    {"--erase-all", "--erase-all [words]", "erase the whole chip, security bits included",
     runEraseAll},
    {"--check", "--check FILE [words]", "check a .HEX file for the chip, without a port", runCheck},
    {"--compare", "--compare FILE [words]", "compare the chip's flash with a .HEX file",
     runCompare},
    {"--read", "--read FILE [words]", "read the flash out into a new .HEX file", runRead},
    {"--list-ports", "--list-ports", "list this machine's serial ports", runListPorts},
}};

// The help screen's list of the options.
void showOptions(Console& console);

}  // namespace romsend
