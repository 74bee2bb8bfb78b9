#include "run/screens.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "settings/chip_table.h"
#include "settings/setting_texts.h"

namespace romsend {

namespace {

constexpr std::string_view rule =
    "------------------------------------------------------------------------";
// Where the listing of the settings in force puts where each comes from.
constexpr std::size_t originColumn = 30;

constexpr std::string_view exampleLine =
    "Cmdline: Romsend myfile.hex to com1 at 57600 baud for P89C51RD+ at 22Mhz";

// "com1 at 9600 baud for P89C51RD+", then " at 22 Mhz" where the crystal
// counts, each piece its own item.
void printLineSettings(Console& console, const Settings& settings, bool withCrystal) {
  console.printText(settings.portName);
  console.printText(" at");
  console.printNumber(settings.baudRate);
  console.printText("baud");
  console.printText(" for ");
  console.printText(ChipTable[static_cast<std::size_t>(settings.chipIndex)].displayName);
  if (withCrystal) {
    console.printText(" at");
    console.printNumber(settings.crystalMhz);
    console.printText("Mhz");
  }
}

}  // namespace

void showUsage(Console& console) {
  const std::array<std::string, 11> lines{
      std::string(rule),
      std::string(exampleLine),
      "  This utility downloads a .HEX file (for example 'myfile.hex')  using",
      "  the PC COM port to a  Philips             8051 FLASH microcontroller",
      "  if you do not specify the  com port, baud rate, chip type or crystal",
      "  frequency,  then it will default to the values shown in the example.",
      "  If you set incorrect parameters the utility will, surprisingly, fail.",
      "  For sanity, run this utility from a batch file, don't retype the line",
      std::string("  Utility version 1.02,  ") + ROMSEND_WEB_ADDRESS + ",  1  Jan  2001",
      std::string(exampleLine),
      std::string(rule),
  };
  for (const auto& line : lines) {
    console.printText(line);
    console.endConsoleLine();
  }
}

void printBanner(Console& console, const Settings& settings) {
  console.endConsoleLine();
  console.printText("Romsend ");
  console.printText(settings.hexFileName);
  console.printText(" to ");
  printLineSettings(console, settings, true);
  if (settings.secure) {
    console.printText(" with inhibit Flash Verify security");
    console.endConsoleLine();
  }
  console.endConsoleLine();
}

void printChipJobBanner(Console& console, const Settings& settings, std::string_view job,
                        bool withCrystal) {
  console.endConsoleLine();
  console.printText("Romsend ");
  // Word by word: a long file name moves to a line of its own, whole.
  for (std::size_t at = 0; at < job.size();) {
    const std::size_t blank = std::min(job.find(' ', at), job.size());
    console.printText(job.substr(at, blank + 1 - at));
    at = blank + 1;
  }
  console.printText(" on ");
  printLineSettings(console, settings, withCrystal);
  console.endConsoleLine();
}

void printCompareBanner(Console& console, const Settings& settings) {
  printChipJobBanner(console, settings, settings.hexFileName + " compare", true);
}

void printCheckBanner(Console& console, const Settings& settings) {
  console.endConsoleLine();
  console.printText("Romsend ");
  console.printText(settings.hexFileName);
  console.printText(" check for ");
  console.printText(ChipTable[static_cast<std::size_t>(settings.chipIndex)].displayName);
  console.endConsoleLine();
}

void printSettingsNote(Console& console, const Settings& settings) {
  if (settings.settingsFile.empty()) return;
  std::string used;
  for (const std::string_view name : settingNames()) {
    if (settings.originOf(name).source != SettingOrigin::Source::file) continue;
    used += (used.empty() ? "" : ", ") + settingInWords(name, settings);
  }
  printWrapped(console,
               "Settings from " + settings.settingsFile + ": " + (used.empty() ? "none used" : used));
}

void printSettingsInForce(Console& console, const Settings& settings) {
  if (!settings.settingsFile.empty()) {
    printWrapped(console, "Settings file: " + settings.settingsFile);
  } else if (settings.settingsPlaces.empty()) {
    printWrapped(console, "Settings file: none read (--no-config)");
  } else {
    std::string places;
    for (const std::string& place : settings.settingsPlaces) {
      places += (places.empty() ? "" : " or ") + place;
    }
    printWrapped(console, "Settings file: none found at " + places, 2);
  }
  console.printText("Settings in force, and where each comes from:");
  console.endConsoleLine();
  for (const std::string_view name : settingNames()) {
    const auto value = settingValue(name, settings);
    if (!value) continue;
    std::string from = fileLineOf(name, settings);
    if (from.empty()) {
      from = settings.originOf(name).source == SettingOrigin::Source::commandLine
                 ? "command line"
                 : "default";
    }
    console.printText(paddedTo("  " + std::string(name) + " = " + *value, originColumn));
    console.printText(from);
    console.endConsoleLine();
  }
}

std::string portOpenText(const Settings& settings) {
  return settings.portName + ":" + formatNumber(settings.baudRate) + ",N,8,1";
}

}  // namespace romsend
