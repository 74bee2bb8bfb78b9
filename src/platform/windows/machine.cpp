#include "platform/machine.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace romsend {

std::string SystemMachine::name() {
  DWORD length = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
  if (length == 0) return {};
  std::wstring name(length, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) return {};
  name.resize(length);
  return utf8FromWide(name);
}

}  // namespace romsend
