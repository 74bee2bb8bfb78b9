#pragma once
// Fakes and helpers shared by the tests: a captured console, a temporary
// directory, and whole runs in-process.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/absent_serial_device.h"
#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/port_list.h"
#include "platform/progress_meter.h"
#include "platform/serial_device.h"

namespace romsend::testing {

// Keeps everything written to the console.
class CapturedConsole final : public ConsoleDevice {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  // Whether it passes for a terminal that moves its cursor.
  bool terminal = false;
  bool isTerminal() const override { return terminal; }

 private:
  std::string text_;
};

// A break request that a test can raise at any moment.
class ManualBreak final : public BreakFlag {
 public:
  int pendingSignal() const override {
    return clock_ == nullptr || clock_->now() >= at_ ? signal_ : 0;
  }
  void request(int signal) { signal_ = signal; }
  // The request comes at `at` on `clock`, whatever the program is doing.
  void requestAt(Clock& clock, Clock::Duration at, int signal) {
    clock_ = &clock;
    at_ = at;
    signal_ = signal;
  }

 private:
  int signal_ = 0;
  Clock* clock_ = nullptr;
  Clock::Duration at_{};
};

// A fresh directory under the system's temporary directory, removed again.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` byte for byte to `name` (relative to the directory,
  // subdirectories created) and returns the full path.
  std::filesystem::path write(const std::string& name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

using romsend::AbsentSerialDevice;

// Environment variables a test sets.
class FakeVariables final : public EnvironmentVariables {
 public:
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> get(std::string_view name) override {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

struct RunResult {
  int exitStatus = -1;
  std::string transcript;
};

// The arguments a shell gives for a tail typed without quotes: the tail
// split at every blank, so that joined again they are the tail.
std::vector<std::string> argumentsOf(std::string_view commandTail);

// One whole run in-process: the command tail as typed (without quotes),
// the working directory, a serial device and a clock (virtual unless given).
RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial, Clock& clock, BreakFlag* breakFlag = nullptr,
                  PortLister* ports = nullptr, EnvironmentVariables* variables = nullptr,
                  ProgressMeter* meter = nullptr);
RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial);
// The same with the arguments as the shell hands them, for arguments that
// hold blanks.
RunResult runWithArguments(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, SerialDevice& serial,
                           Clock& clock);

// A port list that the system refuses to give, when told to.
class FailingPorts final : public PortLister {
 public:
  bool fail = false;
  std::optional<std::vector<SerialPortInfo>> listPorts() override {
    if (fail) return std::nullopt;
    return std::vector<SerialPortInfo>{};
  }
};

// What follows "Coms retry limit exceeded, exiting" when the ping was never
// answered on `port` (a name short enough for its line).
inline std::string unansweredPingAdvice(const std::string& port) {
  return "The chip never answered the autobaud ping. The usual causes:\n"
         "- It is not in its boot loader: with its status byte 00 it runs its program,\n"
         "  unless PSEN is held low at reset (the ISP jumper or button; --board or\n"
         "  --enter where DTR and RTS drive RST and PSEN).\n"
         "- The rate is one its crystal cannot make: try 9600 baud.\n"
         "- TX and RX are swapped, or ground is missing.\n"
         "- It is on another port than " +
         port + ": romsend --list-ports lists them.\n";
}

// Whether a folder whose permissions are all taken away keeps this process
// out: not for root, and not on Windows, where they only set the read-only
// flag.
bool permissionsKeepFoldersShut();

// Reads a whole file (for fixtures under the source tree).
std::string readFile(const std::filesystem::path& path);

}  // namespace romsend::testing
