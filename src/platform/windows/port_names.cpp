#include "platform/windows/port_names.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/windows/wide_text.h"

namespace romsend {

namespace {

constexpr std::string_view portPrefix = "com";
// The PC's four ports are keywords: "com1" to "com4" anywhere in the tail.
constexpr int firstKeywordPort = 1;
constexpr int lastKeywordPort = 4;
// Any number above this is simply large.
constexpr int largestPortNumber = 1'000'000;
// Opens a device by its name in the system's device namespace.
constexpr std::string_view deviceNamespace = "\\\\.\\";

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && equalIgnoringCase(text.substr(0, start.size()), start);
}

// n of "COMn", or -1.
int portNumber(std::string_view word) {
  if (!startsWithIgnoringCase(word, portPrefix) || word.size() == portPrefix.size()) return -1;
  int number = 0;
  for (const char c : word.substr(portPrefix.size())) {
    if (c < '0' || c > '9') return -1;
    number = std::min(number * 10 + (c - '0'), largestPortNumber);
  }
  return number;
}

}  // namespace

std::wstring portDevicePath(std::string_view portName) {
  if (namesDevice(portName)) return wideFromUtf8(portName);
  if (portNumber(portName) < 0) return {};
  std::string path(deviceNamespace);
  for (const char c : portName) path.push_back(upperLetter(c));
  return wideFromUtf8(path);
}

bool isNumberedPort(std::string_view word) {
  const int number = portNumber(word);
  return number >= 0 && (number < firstKeywordPort || number > lastKeywordPort);
}

bool namesDevice(std::string_view word) { return startsWithIgnoringCase(word, deviceNamespace); }

}  // namespace romsend
