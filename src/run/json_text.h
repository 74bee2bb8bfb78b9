#pragma once
// JSON as the results of a production line are written: one object on one
// line, its members in the order they are added, UTF-8 throughout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace romsend {

// `text` as a JSON string, quoted: the characters JSON reserves escaped, and
// bytes that are no UTF-8 (a file name of another code page) as U+FFFD, so
// that the line is valid UTF-8 whatever the text held.
std::string jsonString(std::string_view text);

class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  JsonObject& number(std::string_view key, long long value);
  JsonObject& unsignedNumber(std::string_view key, std::uint64_t value);
  // With `decimals` digits behind the point.
  JsonObject& number(std::string_view key, double value, int decimals);
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& null(std::string_view key);
  // The text, or null where it is empty; the number, or null where it is 0.
  JsonObject& textOrNull(std::string_view key, std::string_view value);
  JsonObject& numberOrNull(std::string_view key, long long value);
  JsonObject& object(std::string_view key, const JsonObject& value);
  JsonObject& array(std::string_view key, const std::vector<JsonObject>& items);
  JsonObject& strings(std::string_view key, const std::vector<std::string>& items);

  // "{...}", without a line end.
  std::string line() const { return "{" + members_ + "}"; }

 private:
  JsonObject& member(std::string_view key, const std::string& value);
  std::string members_;
};

}  // namespace romsend
