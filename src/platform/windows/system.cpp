#include "platform/system.h"

#include <windows.h>

#include "platform/windows/break_request.h"
#include "platform/windows/command_tail.h"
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

std::unique_ptr<PortLister> makeSystemPortLister() {
  return std::make_unique<SetupApiPortLister>();
}

}  // namespace romsend
