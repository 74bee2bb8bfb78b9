#include "platform/system.h"

#include <windows.h>

#include "platform/ascii_case.h"
#include "platform/windows/break_request.h"
#include "platform/windows/command_tail.h"
#include "platform/windows/port_names.h"
#include "platform/windows/setupapi_port_lister.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_serial_device.h"

namespace romsend {

// argv holds the command line in the ANSI code page, which cannot hold every
// file name; the command line itself is the text the user typed.
std::vector<std::string> commandArguments(int, char**) {
  std::vector<std::string> arguments;
  for (const std::wstring& argument : splitCommandTail(commandTailOf(GetCommandLineW()))) {
    arguments.push_back(utf8FromWide(argument));
  }
  return arguments;
}

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
  return std::make_unique<Win32SerialDevice>(makeWin32CommDriver(), breakRequestEvent());
}

namespace {

class Win32SerialDevices final : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> makeFor(std::string_view) override {
    return makeSystemSerialDevice();
  }
  // The device namespace's name, in one letter case: "com3", "COM3" and
  // "\\.\COM3" are one port.
  std::string deviceIdentity(std::string_view portName) override {
    std::wstring path = portDevicePath(portName);
    if (path.empty()) return std::string(portName);
    for (wchar_t& c : path) c = upperLetter(c);
    return utf8FromWide(path);
  }
};

}  // namespace

std::unique_ptr<SerialDevices> makeSystemSerialDevices() {
  return std::make_unique<Win32SerialDevices>();
}

std::unique_ptr<PortLister> makeSystemPortLister() {
  return std::make_unique<SetupApiPortLister>();
}

// A console window shows the programming by its dots alone.
ProgressMeter& systemProgressMeter() { return noProgressMeter(); }

}  // namespace romsend
