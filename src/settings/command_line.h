#pragma once
// Turning the command tail into Settings. All keywords are plain,
// case-insensitive substring searches over the whole tail, but for security,
// which only a word after the file name that begins with "secur" or "lock"
// asks for; only the first word has a fixed place: it is the HEX file name.
// A later word that names the serial device ("/dev/ttyUSB0"; on Windows
// "COM12") is the port and takes no part in the searches. A number counts
// only before its keyword.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "run/console.h"
#include "run/run_error.h"
#include "settings/named_options.h"
#include "settings/settings.h"

namespace romsend {

// The files a build writes for the chip, of every kind there may be: what
// "Can't find .HEX file" lists of a folder, and what a shell completes as
// the file's name. ".ihx" is the 8051 C compiler's own.
inline constexpr std::array<std::string_view, 2> hexFilePatterns{"*.hex", "*.ihx"};

// Tested in this order; the last one found wins, so the lowest number mentioned wins.
inline constexpr std::array<std::string_view, 4> portKeywords{"com4", "com3", "com2", "com1"};

// The word the help and the shells offer for security (any word after the
// file that begins with "secur" or "lock" asks for it).
inline constexpr std::string_view securityWord = "secure";

// The words the command line understands, with an example and the default,
// for the help screen; the ports as this system names them.
struct CommandWord {
  std::string example;
  std::string about;
};
std::vector<CommandWord> commandWords();

// The blank-separated words of the command tail, in order: joined with one
// blank they give the tail again. Only a word that names a file may hold a
// blank.
using Words = std::vector<std::string>;

// The program's arguments as words: each split at its blanks, but for one
// that holds a blank and names an existing regular file (by the rules of
// the file name), which stays one word, since splitting it would lose the
// name. The argument after a first word among `beforeAFileName` is a file's
// name, whole, whether or not the file exists.
Words wordsOf(const std::vector<std::string>& arguments, FileSystem& files,
              const std::vector<std::string_view>& beforeAFileName = {});

// The words joined with one blank between them.
std::string joinWords(const Words& words);

// The settings that the words set and that a named option or the settings
// file gave as well. Where one gave a setting, a keyword that only the HEX
// file's name holds counts for nothing, a word after the file takes the
// settings file's place, and a word that says otherwise than a named option
// is refused with both named.
struct GivenSettings {
  struct Given {
    bool given = false;
    std::string typed;  // "--port=com3", "port = com3"
    SettingOrigin origin;
  };
  Settings values;               // what they give: port, rate, crystal, chip, security
  std::array<Given, 5> named{};  // by NamedSetting
  // The settings file gives the ports of several boards: a port in the HEX
  // file's name counts for nothing either.
  bool portsElsewhere = false;

  Given& of(NamedSetting setting) { return named[static_cast<std::size_t>(setting)]; }
  const Given& of(NamedSetting setting) const { return named[static_cast<std::size_t>(setting)]; }
};

// The text with the plain letters A to Z in lower case: every keyword is
// made of them, and the locale must not change what a tail means.
std::string lowerCaseLetters(std::string_view text);
// The same in upper case.
std::string upperCaseLetters(std::string_view text);
// The pieces of `text` between the separators, an empty one between two in a
// row, so that joining them with the separator gives the text again.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// `fromOptions` with the settings the words give: returns them, or prints
// "Can't find .HEX file", ends the console line and ends the run (RunEnd,
// exitFileFault) when no file matches. A word after the file name made of a
// number that no keyword takes ("57600" alone, "11.0592", "11059200Hz"), or
// a number its keyword takes but out of range ("0.5MHz", "0 baud"), is
// refused with the form that would have worked, and the run ends (RunEnd,
// exitBadCommandLine). Raises error 76/70 when the directory
// search itself fails, error 6 when a number does not fit a single-precision
// real or the crystal does not fit its record.
Settings interpretCommandLine(const Words& words, FileSystem& files, Console& console,
                              Settings fromOptions = {}, const GivenSettings& given = {});

// The settings of a job that names no file (asking the chip, erasing it):
// port, device path, baud rate, crystal and chip from the words, by the
// same rules as for the words after a file name. Raises error 6 as
// interpretCommandLine does; refuses numbers as it does.
Settings interpretPortWords(const Words& words, Console& console, Settings fromOptions = {},
                            const GivenSettings& given = {});

// Whether a word names a serial port the way users of other tools write
// it, before the file too: "com3", "COM12", a device under /dev, and the
// system's own forms ("\\.\COM12").
bool namesPort(std::string_view word);

// The rates the port can take, as refusals list them: " 75 110 ... 115200".
std::string ratesText();
bool isListedRate(float rate);
// A crystal the chip can be told: more than 1 MHz, at most 255 (one byte of
// whole megahertz); the range as refusals say it.
bool crystalInRange(float mhz);
std::string crystalRangeText();

// The bare name of the first file matching `name` (a name ending in "/":
// any file of that directory), or nullopt. Raises error 76 when a directory
// of the name does not exist, 70 when it cannot be read.
std::optional<std::string> resolveHexFile(const std::string& name, FileSystem& files);

// Value of the run of digits and points at the end of `text`, rounded to the
// nearest float; 0 if none. Raises error 6 at `at` when it is too large for a
// float.
float parseTrailingNumber(std::string_view text, Place at);

}  // namespace romsend
