#pragma once
// The usage screen, the banner and the text that names the port.

#include <string>

#include "run/console.h"
#include "settings/settings.h"

namespace romsend {

void showUsage(Console& console);
void printBanner(Console& console, const Settings& settings);
// The banner of a job on the chip without a file, in the same style:
// "Romsend chip info on com1 at 9600 baud for P89C51RD+", the crystal
// behind it where the job sends it.
void printChipJobBanner(Console& console, const Settings& settings, std::string_view job,
                        bool withCrystal);
// "Romsend MYFILE.HEX compare on com1 at 9600 baud for P89C51RD+ at 22 Mhz".
void printCompareBanner(Console& console, const Settings& settings);
// "Romsend MYFILE.HEX check for P89C51RD+".
void printCheckBanner(Console& console, const Settings& settings);

// Where a settings file was read, the line before the banner that names it
// and what of it the job uses: "Settings from ./romsend.cfg: port
// /dev/ttyUSB0, 115200 baud, no handshake". Nothing without a file.
void printSettingsNote(Console& console, const Settings& settings);

// Every setting in force, as a settings file writes it, and where it comes
// from: its default, a line of the settings file, or the command line.
void printSettingsInForce(Console& console, const Settings& settings);
// portName ":" formatNumber(baudRate) ",N,8,1", e.g. "com1: 9600,N,8,1".
std::string portOpenText(const Settings& settings);

}  // namespace romsend
