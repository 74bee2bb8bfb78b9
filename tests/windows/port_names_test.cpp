// The words that name a port on Windows.

#include "platform/windows/port_names.h"

#include <gtest/gtest.h>

#include "platform/system_names.h"
#include "settings/command_line.h"
#include "test_support.h"

namespace romsend {
namespace {

TEST(WindowsPortWords, ANumberedPortOrADeviceNameIsThePortAndNoKeyword) {
  struct Case {
    const char* tail;
    const char* portName;
    float baudRate;  // 0: not the point here
  };
  const Case cases[] = {
      {"COM5", "COM5", 9600},
      {"at 57600 baud com12", "com12", 57600},
      // "com10" holds "com1", and "COM21" "com2": neither is that port.
      {"com10", "com10", 9600},
      {"COM21 at 19200 baud", "COM21", 19200},
      {"\\\\.\\COM3 at 57600 baud", "\\\\.\\COM3", 57600},
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0", 9600},
      // Named outright, it wins over a keyword, as a device path does.
      {"com2 COM12", "COM12", 0},
      {"COM12 COM13", "COM12", 9600},
      // com1 to com4 stay keywords, spelt as the banner always spelt them.
      {"COM3", "com3", 0},
      {"to com2 at 57600 baud", "com2", 57600},
      {"", "com1", 9600},
      // A device path from a POSIX command line names no port here, and
      // never lets "ttyS1"-like letters choose one.
      {"/dev/ttyUSB0", "/dev/ttyUSB0", 9600},
  };
  romsend::testing::CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  for (const Case& c : cases) {
    const Settings settings = interpretPortWords(romsend::testing::argumentsOf(c.tail), console);
    EXPECT_EQ(settings.portName, c.portName) << c.tail;
    if (c.baudRate != 0) {
      EXPECT_EQ(settings.baudRate, c.baudRate) << c.tail;
    }
  }
  EXPECT_EQ(out.text(), "");
}

TEST(WindowsPortWords, DeviceWordsAndFolders) {
  for (const char* word : {"COM5", "com0", "COM256", "\\\\.\\COM1", "\\\\.\\cnca0", "/dev/ttyS0"}) {
    EXPECT_TRUE(namesSerialDevice(word)) << word;
  }
  for (const char* word : {"com1", "COM4", "com", "comx", "com5:", "xcom5", "57600", "baud"}) {
    EXPECT_FALSE(namesSerialDevice(word)) << word;
  }
  for (const char c : {'\\', '/', ':'}) EXPECT_TRUE(isDirectorySeparator(c)) << c;
  for (const char c : {'.', 'a', ' ', '*'}) EXPECT_FALSE(isDirectorySeparator(c)) << c;
}

}  // namespace
}  // namespace romsend
