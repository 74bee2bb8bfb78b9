#pragma once
// The options that set what the words after the file set, for the users of
// other tools and for settings files: --port=P, --baud=N, --crystal=MHZ,
// --chip=NAME and --secure. Each value is checked as its word would be and
// may stand anywhere among the words, like the options that change a job.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/options.h"
#include "settings/settings.h"

namespace romsend {

// The jobs that send the crystal's frequency, and those that name a chip.
inline constexpr std::array<std::string_view, 4> crystalJobs{downloadJob, "--erase-all",
                                                             "--compare", "--read"};
inline constexpr std::array<std::string_view, 6> chipJobs{downloadJob, "--info",    "--erase-all",
                                                          "--check",   "--compare", "--read"};

enum class NamedSetting { port, baud, crystal, chip, secure };

struct NamedOption {
  std::string_view name;  // "--port" for "--port=P"
  std::string_view usage;
  std::string_view about;                  // for the help screen
  std::span<const std::string_view> jobs;  // the jobs it applies to
  NamedSetting setting;
  bool takesValue;  // otherwise a flag
};

inline constexpr std::array<NamedOption, 5> NamedOptionTable{{
    {"--port", "--port=P", "the port: com1 to com4, or a device named outright", portOpeningJobs,
     NamedSetting::port, true},
    {"--baud", "--baud=N", "the rate in baud, as N baud sets it (default 9600)", portOpeningJobs,
     NamedSetting::baud, true},
    {"--crystal", "--crystal=MHZ", "the crystal in MHz, as NMHz sets it (default 22)", crystalJobs,
     NamedSetting::crystal, true},
    {"--chip", "--chip=NAME", "the chip: P89C51RD+ or T89C51RD2 (default P89C51RD+)", chipJobs,
     NamedSetting::chip, true},
    {"--secure", "--secure", "set security bit 2 after the download, as secure does",
     downloadJobOnly, NamedSetting::secure, false},
}};


// What is wrong with the value of `word` for its row, or nullopt: a port
// that names none, a rate not on the list, a crystal out of its range, a
// chip romsend does not know. optionFault checks first that a value is
// there where one is needed.
std::optional<std::string> namedValueFault(const NamedOption& option, std::string_view word);

// Stores what `word` (without fault) sets into `settings`, as its word
// would: "com2" for --port=COM2, the chip's row for --chip=t89c51rd2.
void applyNamedOption(const NamedOption& option, std::string_view word, Settings& settings);

// The value a setting has in `settings`, as a comparison of two of them
// and a refusal show it: "com2", "57600", "11.0592", "T89C51RD2", "yes".
std::string namedValueText(NamedSetting setting, const Settings& settings);

}  // namespace romsend
