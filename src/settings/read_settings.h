#pragma once
// One way in for the settings: the program's arguments, the options among
// them and the settings file become the job's Settings here, with a record
// of where each value came from. The run only chooses the job from what
// comes out.
//
// Two steps, so that whoever shows the run knows where its results go
// before anything is printed: gathering reads the arguments and the file
// and prints nothing; settling checks what was gathered, reads the words by
// the job's rules (the HEX file's search among them) and refuses what does
// not hold, before anything is opened.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/serial_devices.h"
#include "run/console.h"
#include "serial/line_sequence.h"
#include "settings/command_line.h"
#include "settings/option_rows.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace romsend {

// What the outside world holds for the settings: the files (the HEX file's
// search, the settings file), the environment that names the user's
// folder, and what a port's name stands for.
struct SettingsPlaces {
  FileSystem& files;
  EnvironmentVariables& variables = noVariables();
  SerialDevices& devices = noSerialDevices();
};

// Anywhere among the words, these show the help; the system may have a
// word of its own too ("/?").
inline constexpr std::array<std::string_view, 2> helpOptions{"-h", "--help"};
// The whole command tail or nothing.
inline constexpr std::string_view versionOption = "--version";

// What the words ask for before any setting is read: a settings file that
// does not hold never keeps the help from a user.
enum class Request { usage, help, version, job };

// An option as the command line or the settings file gives it.
struct GivenOption {
  OptionRow row;
  // "--port=com2", as typed or as the file's line stands for it; empty for
  // a line that asks for a default that has no option ("json = no").
  std::string word;
  SettingOrigin origin;
  std::string source;  // the settings file's name, where it is from there
};

struct GatheredSettings {
  Request request = Request::job;
  std::string_view job = downloadJob;  // the option that chose it
  Words words;                         // the job's words, each option an empty word
  // The options of the command line in their order, then those of the
  // file that the job takes and the command line leaves to it.
  std::vector<GivenOption> options;
  SettingsFile file;                 // the file read, if one was
  std::vector<std::string> places;   // where it was looked for; empty: --config, --no-config
  bool noFile = false;               // --no-config
  std::optional<std::string> fault;  // the first thing wrong, one line
  bool json = false;                 // the results go to standard output as JSON lines
};

GatheredSettings gatherSettings(const std::vector<std::string>& arguments, SettingsPlaces& places);

// The job and its finished settings.
struct SettledSettings {
  std::string_view job = downloadJob;
  Settings settings;
  // The board's sequences, parsed: --enter or --leave, else the board's own.
  LineSequence enterLines;
  LineSequence leaveLines;
};

// Prints what is wrong and ends the run (RunEnd, exit 2; 3 where the HEX
// file is not found), or gives the job its settings. Raises error 76/70
// when the HEX file's search fails, 6 for a number too large.
SettledSettings settleSettings(const GatheredSettings& gathered, SettingsPlaces& places,
                               Console& console);

// The job the words choose and the words its rules read, the options taken
// out: the command line's part of gathering, for tests. A fault is printed
// and ends the run (exit 2); the options are stored into `settings`.
struct JobChoice {
  const JobOption* job = nullptr;  // null: the download
  Words words;
};
JobChoice readOptions(const Words& words, Settings& settings, Console& console);

}  // namespace romsend
