#pragma once
// A board's transcript: what its console shows, kept whole for the result
// table, the JSON result and the log, and handed on as it comes where the
// board's lines are shown live.

#include <string>
#include <string_view>

#include "platform/console_device.h"

namespace romsend {

class KeptTranscript final : public ConsoleDevice {
 public:
  // `shown` gets every character at once too; null: none.
  explicit KeptTranscript(ConsoleDevice* shown = nullptr) : shown_(shown) {}
  void write(std::string_view text) override {
    text_ += text;
    if (shown_ != nullptr) shown_->write(text);
  }
  bool isTerminal() const override { return shown_ != nullptr && shown_->isTerminal(); }
  const std::string& text() const { return text_; }

 private:
  ConsoleDevice* shown_;
  std::string text_;
};

}  // namespace romsend
