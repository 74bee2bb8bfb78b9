#include "json_reader.h"

#include <cstdlib>
#include <stdexcept>

namespace romsend::testing {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonValue value() {
    skipBlanks();
    if (at_ >= text_.size()) fail("a value expected");
    const char c = text_[at_];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') return string();
    if (c == 't') return word("true", boolean(true));
    if (c == 'f') return word("false", boolean(false));
    if (c == 'n') return word("null", JsonValue{});
    return number();
  }
  void end() {
    skipBlanks();
    if (at_ != text_.size()) fail("something after the value");
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument(what + " at " + std::to_string(at_));
  }
  void skipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  void expect(char c) {
    skipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) fail(std::string("'") + c + "' expected");
    ++at_;
  }
  bool next(char c) {
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static JsonValue boolean(bool value) {
    JsonValue v;
    v.kind = JsonValue::Kind::boolean;
    v.boolean = value;
    return v;
  }
  JsonValue word(std::string_view w, JsonValue v) {
    if (text_.substr(at_, w.size()) != w) fail("a literal expected");
    at_ += w.size();
    return v;
  }
  JsonValue number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == from) fail("a digit expected");
    };
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else {
      digits();
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      digits();
    }
    JsonValue v;
    v.kind = JsonValue::Kind::number;
    v.text = std::string(text_.substr(start, at_ - start));
    v.number = std::strtod(v.text.c_str(), nullptr);
    return v;
  }
  unsigned hex4() {
    if (at_ + 4 > text_.size()) fail("four hexadecimal digits expected");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value *= 16;
      if (c >= '0' && c <= '9') {
        value += static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value += static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value += static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("a hexadecimal digit expected");
      }
    }
    return value;
  }
  static void append(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  JsonValue string() {
    expect('"');
    JsonValue v;
    v.kind = JsonValue::Kind::string;
    for (;;) {
      if (at_ >= text_.size()) fail("an unterminated string");
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return v;
      if (c < 0x20) fail("a control character in a string");
      if (c == '\\') {
        if (at_ >= text_.size()) fail("an unterminated escape");
        const char e = text_[at_++];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            v.text += e;
            break;
          case 'b':
            v.text += '\b';
            break;
          case 'f':
            v.text += '\f';
            break;
          case 'n':
            v.text += '\n';
            break;
          case 'r':
            v.text += '\r';
            break;
          case 't':
            v.text += '\t';
            break;
          case 'u': {
            unsigned code = hex4();
            if (code >= 0xD800 && code < 0xDC00) {
              if (text_.substr(at_, 2) != "\\u") fail("a lone surrogate");
              at_ += 2;
              const unsigned low = hex4();
              if (low < 0xDC00 || low > 0xDFFF) fail("a lone surrogate");
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code < 0xE000) {
              fail("a lone surrogate");
            }
            append(v.text, code);
            break;
          }
          default:
            fail("an unknown escape");
        }
        continue;
      }
      if (c >= 0x80) {
        // Valid UTF-8 only: the lead byte says how many follow.
        const std::size_t follow = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 99;
        if (follow == 99 || c > 0xF4 || at_ + follow > text_.size()) fail("no UTF-8");
        v.text += static_cast<char>(c);
        for (std::size_t i = 0; i < follow; ++i) {
          const auto f = static_cast<unsigned char>(text_[at_++]);
          if ((f & 0xC0) != 0x80) fail("no UTF-8");
          v.text += static_cast<char>(f);
        }
        continue;
      }
      v.text += static_cast<char>(c);
    }
  }
  JsonValue array() {
    expect('[');
    JsonValue v;
    v.kind = JsonValue::Kind::array;
    if (next(']')) return v;
    do {
      v.items.push_back(value());
    } while (next(','));
    expect(']');
    return v;
  }
  JsonValue object() {
    expect('{');
    JsonValue v;
    v.kind = JsonValue::Kind::object;
    if (next('}')) return v;
    do {
      skipBlanks();
      const std::string key = string().text;
      if (v.has(key)) fail("the key " + key + " twice");
      expect(':');
      v.members.emplace_back(key, value());
    } while (next(','));
    expect('}');
    return v;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return value;
  }
  throw std::out_of_range("no member " + std::string(key));
}

bool JsonValue::has(std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return true;
  }
  return false;
}

std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.first);
  return names;
}

std::optional<JsonValue> parseJson(std::string_view text, std::string* error) {
  try {
    Reader reader(text);
    JsonValue value = reader.value();
    reader.end();
    return value;
  } catch (const std::invalid_argument& failure) {
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
}

}  // namespace romsend::testing
