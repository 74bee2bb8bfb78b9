#include "run/screens.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace romsend {
namespace {

using testing::CapturedConsole;

std::string bannerOf(const Settings& settings) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  printBanner(console, settings);
  return out.text();
}

Settings defaults() {
  Settings s;
  s.hexFileName = s.hexFilePath = "MYFILE.HEX";
  return s;
}

TEST(Banner, DefaultsGiveA63CharacterLine) {
  const std::string line = "Romsend MYFILE.HEX to com1 at 9600 baud for P89C51RD+ at 22 Mhz";
  EXPECT_EQ(line.size(), 63u);
  EXPECT_EQ(bannerOf(defaults()), "\n" + line + "\n");
}

TEST(Banner, RateCrystalChipAndPortFromSettings) {
  Settings s = defaults();
  s.portName = "com2";
  s.baudRate = 57600;
  s.crystalMhz = 11.0592f;
  s.chipIndex = 1;
  EXPECT_EQ(bannerOf(s),
            "\nRomsend MYFILE.HEX to com2 at 57600 baud for T89C51RD2 at 11.0592 Mhz\n");
}

TEST(Banner, SecurityTextStandsOnItsOwnLineFollowedByABlankLine) {
  Settings s = defaults();
  s.secure = true;
  EXPECT_EQ(bannerOf(s),
            "\nRomsend MYFILE.HEX to com1 at 9600 baud for P89C51RD+ at 22 Mhz\n"
            " with inhibit Flash Verify security\n\n");
}

TEST(Banner, DevicePathIsShownAsThePortName) {
  Settings s = defaults();
  s.portName = "/dev/ttyUSB0";
  s.baudRate = 115200;
  EXPECT_EQ(bannerOf(s),
            "\nRomsend MYFILE.HEX to /dev/ttyUSB0 at 115200 baud for P89C51RD+ at 22 Mhz\n");
  EXPECT_EQ(portOpenText(s), "/dev/ttyUSB0: 115200,N,8,1");
}

TEST(PortOpenText, KeepsTheSignBlankAndUsesTheExponentFormForHugeRates) {
  Settings s = defaults();
  EXPECT_EQ(portOpenText(s), "com1: 9600,N,8,1");
  s.baudRate = 12345678;
  EXPECT_EQ(portOpenText(s), "com1: 1.234568E+07,N,8,1");
}

TEST(Usage, ElevenLinesExactly) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  showUsage(console);
  const std::string rule(72, '-');
  const std::string example =
      "Cmdline: Romsend myfile.hex to com1 at 57600 baud for P89C51RD+ at 22Mhz";
  EXPECT_EQ(example.size(), 72u);
  EXPECT_EQ(out.text(),
            rule + "\n" + example + "\n" +
                "  This utility downloads a .HEX file (for example 'myfile.hex')  using\n"
                "  the PC COM port to a  Philips             8051 FLASH microcontroller\n"
                "  if you do not specify the  com port, baud rate, chip type or crystal\n"
                "  frequency,  then it will default to the values shown in the example.\n"
                "  If you set incorrect parameters the utility will, surprisingly, fail.\n"
                "  For sanity, run this utility from a batch file, don't retype the line\n"
                "  Utility version 1.02,  www.romsend.example,  1  Jan  2001\n" +
                example + "\n" + rule + "\n");
}

}  // namespace
}  // namespace romsend
