#include "run/json_text.h"

#include <cmath>
#include <cstdio>

namespace romsend {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr unsigned char firstNonAscii = 0x80;
constexpr unsigned char firstPrintable = 0x20;

// The length of the UTF-8 sequence that starts at `at`, 0 when none does:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const auto follows = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    return follows(1) && follows(2) ? 3 : 0;
  }
  if (lead == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
  if (lead == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
  if (lead == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
  return 0;
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= firstNonAscii) {
      const std::size_t length = utf8Length(text, at);
      if (length == 0) {
        quoted += replacementCharacter;
        ++at;
      } else {
        quoted += text.substr(at, length);
        at += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (c < firstPrintable || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
    ++at;
  }
  return quoted + "\"";
}

JsonObject& JsonObject::member(std::string_view key, const std::string& value) {
  if (!members_.empty()) members_ += ',';
  members_ += jsonString(key) + ":" + value;
  return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
  return member(key, jsonString(value));
}

JsonObject& JsonObject::number(std::string_view key, long long value) {
  return member(key, std::to_string(value));
}

JsonObject& JsonObject::unsignedNumber(std::string_view key, std::uint64_t value) {
  return member(key, std::to_string(value));
}

JsonObject& JsonObject::number(std::string_view key, double value, int decimals) {
  if (!std::isfinite(value)) return null(key);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return member(key, text);
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) {
  return member(key, value ? "true" : "false");
}

JsonObject& JsonObject::null(std::string_view key) { return member(key, "null"); }

JsonObject& JsonObject::textOrNull(std::string_view key, std::string_view value) {
  return value.empty() ? null(key) : text(key, value);
}

JsonObject& JsonObject::numberOrNull(std::string_view key, long long value) {
  return value == 0 ? null(key) : number(key, value);
}

JsonObject& JsonObject::object(std::string_view key, const JsonObject& value) {
  return member(key, value.line());
}

JsonObject& JsonObject::array(std::string_view key, const std::vector<JsonObject>& items) {
  std::string list = "[";
  for (std::size_t i = 0; i < items.size(); ++i) list += (i > 0 ? "," : "") + items[i].line();
  return member(key, list + "]");
}

JsonObject& JsonObject::strings(std::string_view key, const std::vector<std::string>& items) {
  std::string list = "[";
  for (std::size_t i = 0; i < items.size(); ++i) list += (i > 0 ? "," : "") + jsonString(items[i]);
  return member(key, list + "]");
}

}  // namespace romsend
