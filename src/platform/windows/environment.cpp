#include "platform/environment.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace romsend {

namespace {

constexpr std::string_view programFolder = "romsend\\";
constexpr std::string_view roamingDataVariable = "APPDATA";

}  // namespace

std::optional<std::string> SystemVariables::get(std::string_view name) {
  const std::wstring wideName = wideFromUtf8(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: the length it needs, with its terminating zero.
    if (length < value.size()) return utf8FromWide(std::wstring_view(value.data(), length));
    value.resize(length);
  }
}

std::string userSettingsFolder(EnvironmentVariables& variables) {
  const auto roaming = variables.get(roamingDataVariable);
  if (!roaming || roaming->empty()) return {};
  std::string folder = *roaming;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + std::string(programFolder);
}

}  // namespace romsend
