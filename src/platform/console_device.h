#pragma once
// Where the console's characters go. The system's one writes to standard
// output (or, for a run whose standard output carries its JSON results, to
// standard error); tests capture the transcript.

#include <string_view>

namespace romsend {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Writes the characters as they are and makes them visible at once. Never
  // fails: a console that can no longer be written is ignored, so a download
  // is never cut short by whatever reads the transcript going away.
  virtual void write(std::string_view text) = 0;
  // A terminal that takes the cursor movements of a display kept up to date
  // in place (the line per port of several boards at once): cursor up, the
  // line erased. False for a pipe, a file, and a console that cannot.
  virtual bool isTerminal() const { return false; }
};

// Takes every character and keeps none.
class NoConsole final : public ConsoleDevice {
 public:
  void write(std::string_view) override {}
};

inline ConsoleDevice& noConsole() {
  static NoConsole none;
  return none;
}

enum class StandardStream { output, error };

// Standard output (or standard error), unbuffered as far as we are
// concerned, SIGPIPE-proof.
class StdoutConsole final : public ConsoleDevice {
 public:
  explicit StdoutConsole(StandardStream stream = StandardStream::output);
  void write(std::string_view text) override;
  bool isTerminal() const override { return terminal_; }

 private:
  StandardStream stream_;
  bool terminal_ = false;
  bool broken_ = false;
};

}  // namespace romsend
