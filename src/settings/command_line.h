#pragma once
// Turning the command tail into Settings. All keywords are plain,
// case-insensitive substring searches over the whole tail, but for security,
// which only a word after the file name that begins with "secur" or "lock"
// asks for; only the first word has a fixed place: it is the HEX file name.
// A later word that names the serial device ("/dev/ttyUSB0"; on Windows
// "COM12") is the port and takes no part in the searches.

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "run/console.h"
#include "run/run_error.h"
#include "settings/settings.h"

namespace romsend {

// Returns the settings, or prints "Can't find .HEX file", ends the console
// line and ends the run (RunEnd, exitFailure) when no file matches. Raises
// error 76/70 when the directory search itself fails, error 6 when a number
// does not fit a single-precision real.
Settings interpretCommandLine(std::string_view commandTail, FileSystem& files, Console& console);

// The settings of a job that names no file (asking the chip, erasing it):
// port, device path, baud rate, crystal and chip from the words, by the
// same rules as for the words after a file name. Raises error 6 when a
// number does not fit a single-precision real.
Settings interpretPortWords(std::string_view words);

// The bare name of the first file matching `name` (a name ending in "/":
// any file of that directory), or nullopt. Raises error 76 when a directory
// of the name does not exist, 70 when it cannot be read.
std::optional<std::string> resolveHexFile(const std::string& name, FileSystem& files);

// Value of the run of digits and points at the end of `text`, rounded to the
// nearest float; 0 if none. Raises error 6 at `at` when it is too large for a
// float.
float parseTrailingNumber(std::string_view text, Place at);

}  // namespace romsend
