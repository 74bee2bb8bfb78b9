#include "settings/production_options.h"

#include <algorithm>
#include <array>

#include "platform/system_names.h"
#include "settings/command_line.h"

namespace romsend {

namespace {

constexpr char fieldSeparator = ':';
constexpr std::size_t mostAddressDigits = 4;
constexpr std::string_view serialUsage = "--serial=ADDR:BYTES:FORM";

struct FormName {
  std::string_view name;
  SerialForm form;
};
constexpr std::array<FormName, 3> formNames{{
    {"big", SerialForm::big},
    {"little", SerialForm::little},
    {"ascii", SerialForm::ascii},
}};

// The ports the words take by name on every system.
constexpr std::array<std::string_view, 4> pcPorts{"com1", "com2", "com3", "com4"};

std::optional<long> hexNumber(std::string_view text) {
  if (text.empty() || text.size() > mostAddressDigits) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

std::optional<int> smallNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<SerialForm> formNamed(std::string_view name) {
  for (const FormName& form : formNames) {
    if (form.name == lowerCaseLetters(name)) return form.form;
  }
  return std::nullopt;
}

}  // namespace

bool namesOnePort(std::string_view entry) {
  const std::string lower = lowerCaseLetters(entry);
  return std::find(pcPorts.begin(), pcPorts.end(), lower) != pcPorts.end() ||
         namesSerialDevice(entry);
}

std::optional<std::string> portListFault(std::string_view list) {
  std::vector<std::string> seen;
  for (const std::string_view entry : splitAt(list, portListSeparator)) {
    if (entry.empty()) {
      return "Option --ports has an empty entry: --ports=" + std::string(list);
    }
    if (!namesOnePort(entry)) {
      return "Option --ports: " + std::string(entry) + " names no port: com1 to com4 or " +
             std::string(portNaming().otherExample);
    }
    const std::string lower = lowerCaseLetters(entry);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) {
      return "Option --ports names " + std::string(entry) + " twice";
    }
    seen.push_back(lower);
  }
  return std::nullopt;
}

std::vector<std::string> portsOf(std::string_view list) {
  std::vector<std::string> ports;
  if (list.empty()) return ports;  // no --ports: no list, not one empty port
  for (const std::string_view entry : splitAt(list, portListSeparator)) ports.emplace_back(entry);
  return ports;
}

std::optional<std::string> serialFieldFault(std::string_view text) {
  const std::string named = "Option --serial=" + std::string(text) + ": ";
  const auto fields = splitAt(text, fieldSeparator);
  if (fields.size() != 3)
    return named + "give " + std::string(serialUsage) + ", e.g. --serial=7FF0:4:big";
  if (!hexNumber(fields[0])) {
    return named + "ADDR is the address of its first byte, up to four hexadecimal digits";
  }
  const auto form = formNamed(fields[2]);
  if (!form) return named + "FORM is big, little or ascii";
  const int most = *form == SerialForm::ascii ? mostSerialDigits : mostBinarySerialBytes;
  const auto bytes = smallNumber(fields[1]);
  if (!bytes || *bytes < 1 || *bytes > most) {
    return named + "BYTES is from 1 to " + std::to_string(most) +
           (*form == SerialForm::ascii ? " digits" : " bytes");
  }
  return std::nullopt;
}

SerialField serialFieldOf(std::string_view text) {
  const auto fields = splitAt(text, fieldSeparator);
  return {hexNumber(fields[0]).value_or(0), smallNumber(fields[1]).value_or(0),
          formNamed(fields[2]).value_or(SerialForm::big)};
}

std::optional<std::uint64_t> parseSerialNumber(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.empty() || text.size() > static_cast<std::size_t>(mostSerialDigits)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::string> serialStartFault(std::string_view text) {
  if (parseSerialNumber(text) && !text.ends_with('\n')) return std::nullopt;
  return "Option --serial-start=" + std::string(text) +
         ": N is a number of decimal digits, at most " + std::to_string(mostSerialDigits) +
         " of them";
}

std::optional<std::vector<std::uint8_t>> serialBytes(const SerialField& field, std::uint64_t number) {
  const auto count = static_cast<std::size_t>(field.bytes);
  std::vector<std::uint8_t> bytes(count);
  std::uint64_t rest = number;
  if (field.form == SerialForm::ascii) {
    for (std::size_t i = count; i > 0; --i) {
      bytes[i - 1] = static_cast<std::uint8_t>('0' + rest % 10);
      rest /= 10;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = field.form == SerialForm::little ? i : count - 1 - i;
      bytes[at] = static_cast<std::uint8_t>(rest & 0xFF);
      rest >>= 8;
    }
  }
  if (rest != 0) return std::nullopt;
  return bytes;
}

}  // namespace romsend
