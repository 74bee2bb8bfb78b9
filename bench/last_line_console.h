#pragma once
// A console for the benchmarks: keeps only the last line, to say why a run
// failed.

#include <string>
#include <string_view>

#include "platform/console_device.h"

namespace romsend::bench {

class LastLineConsole final : public ConsoleDevice {
 public:
  void write(std::string_view text) override {
    for (char c : text) {
      if (c == '\n') {
        if (!current_.empty()) last_ = current_;
        current_.clear();
      } else {
        current_ += c;
      }
    }
  }
  const std::string& lastLine() const { return last_; }

 private:
  std::string current_;
  std::string last_;
};

}  // namespace romsend::bench
