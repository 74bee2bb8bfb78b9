#pragma once
// A small JSON reader for the tests, strict where romsend's lines must be:
// one value, nothing after it, strings of valid escapes and UTF-8.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace romsend::testing {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string text{};  // a string's characters; a number as written
  std::vector<JsonValue> items{};
  // Members in the order written; a key twice is refused.
  std::vector<std::pair<std::string, JsonValue>> members{};

  bool isNull() const { return kind == Kind::null; }
  // The member `key` of an object; throws std::out_of_range when it has none.
  const JsonValue& operator[](std::string_view key) const;
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
};

// The value `text` holds; nullopt, with `error` set, when it is no JSON.
std::optional<JsonValue> parseJson(std::string_view text, std::string* error = nullptr);

}  // namespace romsend::testing
