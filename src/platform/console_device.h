#pragma once
// Where the console's characters go. The POSIX one writes to standard output;
// tests capture the transcript.

#include <string_view>

namespace romsend {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Writes the characters as they are and makes them visible at once. Never
  // fails: a console that can no longer be written is ignored, so a download
  // is never cut short by whatever reads the transcript going away.
  virtual void write(std::string_view text) = 0;
};

// Standard output, unbuffered as far as we are concerned, SIGPIPE-proof.
class StdoutConsole final : public ConsoleDevice {
 public:
  void write(std::string_view text) override;

 private:
  bool broken_ = false;
};

}  // namespace romsend
