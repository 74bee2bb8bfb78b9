#include "platform/windows/setupapi_port_lister.h"

// windows.h before the SetupAPI headers, which need its types.
#include <windows.h>
// The GUIDs are defined here, not merely declared.
#include <initguid.h>
// Three more headers that must follow windows.h:
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <string>

#include "platform/ascii_case.h"
#include "platform/windows/wide_text.h"

namespace romsend {

namespace {

constexpr std::wstring_view serialDeviceMap = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr std::wstring_view portNameValue = L"PortName";
constexpr std::string_view comPrefix = "COM";
constexpr std::wstring_view vendorKey = L"VID_";
constexpr std::wstring_view productKey = L"PID_";
constexpr std::size_t idDigits = 4;
// Longest registry text read, in characters: names and descriptions are
// short, and the map's value names are device paths.
constexpr DWORD longestText = 1024;

// The number of "COMn", or nothing.
std::optional<unsigned long> comNumber(std::string_view name) {
  if (name.size() <= comPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < comPrefix.size(); ++i) {
    if (upperLetter(name[i]) != comPrefix[i]) return std::nullopt;
  }
  unsigned long number = 0;
  for (const char c : name.substr(comPrefix.size())) {
    if (c < '0' || c > '9' || number > 100'000'000) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

std::optional<std::uint16_t> hexId(std::wstring_view text) {
  if (text.size() < idDigits) return std::nullopt;
  std::uint16_t value = 0;
  for (const wchar_t c : text.substr(0, idDigits)) {
    const wchar_t u = upperLetter(c);
    int digit = -1;
    if (u >= L'0' && u <= L'9') digit = u - L'0';
    if (u >= L'A' && u <= L'F') digit = u - L'A' + 10;
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

std::wstring upperCase(std::wstring_view text) {
  std::wstring folded(text);
  for (wchar_t& c : folded) c = upperLetter(c);
  return folded;
}

// The first text of a REG_SZ or REG_MULTI_SZ value held in `buffer`.
std::optional<std::string> firstText(const std::wstring& buffer) {
  const std::wstring text = buffer.substr(0, buffer.find(L'\0'));
  if (text.empty()) return std::nullopt;
  return utf8FromWide(text);
}

std::optional<std::wstring> deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::wstring buffer(longestText, L'\0');
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(
          set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
          static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return std::nullopt;
  }
  return buffer;
}

std::optional<std::wstring> portNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(longestText, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  const LSTATUS status = RegQueryValueExW(key, portNameValue.data(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return buffer;
}

// The devices of the Ports class (LPT ports among them); false when the
// system could not be asked.
bool addPortDevices(std::vector<SerialPortInfo>& ports) {
  const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const auto name = portNameOf(set, device);
    const auto path = name ? firstText(*name) : std::nullopt;
    if (!path || !comNumber(*path)) continue;
    SerialPortInfo info;
    info.path = *path;
    auto description = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
    if (!description) description = deviceProperty(set, device, SPDRP_DEVICEDESC);
    if (description) info.description = firstText(*description);
    if (const auto ids = deviceProperty(set, device, SPDRP_HARDWAREID)) {
      info.usbId = usbIdFromHardwareId(*ids);
    }
    ports.push_back(std::move(info));
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

// The ports of the system's serial device map that are not listed yet;
// false when the map could not be read. No map at all: no serial ports.
bool addMappedPorts(std::vector<SerialPortInfo>& ports) {
  HKEY map = nullptr;
  const LSTATUS opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, serialDeviceMap.data(), 0, KEY_QUERY_VALUE, &map);
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  for (DWORD i = 0;; ++i) {
    std::wstring valueName(longestText, L'\0');
    std::wstring data(longestText, L'\0');
    DWORD nameLength = static_cast<DWORD>(valueName.size());
    DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(map, i, valueName.data(), &nameLength, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    const auto path = firstText(data);
    if (!path) continue;
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&](const SerialPortInfo& port) { return port.path == *path; });
    if (listed) continue;
    SerialPortInfo info;
    info.path = *path;
    ports.push_back(std::move(info));
  }
  RegCloseKey(map);
  return true;
}

}  // namespace

std::optional<UsbId> usbIdFromHardwareId(std::wstring_view hardwareId) {
  const std::wstring id = upperCase(hardwareId);
  const auto vendorAt = id.find(vendorKey);
  const auto productAt = id.find(productKey);
  if (vendorAt == std::wstring::npos || productAt == std::wstring::npos) return std::nullopt;
  const auto vendor = hexId(std::wstring_view(id).substr(vendorAt + vendorKey.size()));
  const auto product = hexId(std::wstring_view(id).substr(productAt + productKey.size()));
  if (!vendor || !product) return std::nullopt;
  return UsbId{*vendor, *product};
}

bool portOrder(const SerialPortInfo& a, const SerialPortInfo& b) {
  const auto na = comNumber(a.path);
  const auto nb = comNumber(b.path);
  if (na && nb && *na != *nb) return *na < *nb;
  if (na.has_value() != nb.has_value()) return na.has_value();
  return a.path < b.path;
}

std::optional<std::vector<SerialPortInfo>> SetupApiPortLister::listPorts() {
  std::vector<SerialPortInfo> ports;
  const bool devicesAsked = addPortDevices(ports);
  const bool mapRead = addMappedPorts(ports);
  if (!devicesAsked && !mapRead) return std::nullopt;
  std::sort(ports.begin(), ports.end(), portOrder);
  return ports;
}

}  // namespace romsend
