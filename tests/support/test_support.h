#pragma once
// Fakes and helpers shared by the tests: a captured console, a temporary
// directory, and whole runs in-process.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/absent_serial_device.h"
#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "platform/port_list.h"
#include "platform/serial_device.h"

namespace romsend::testing {

// Keeps everything written to the console.
class CapturedConsole final : public ConsoleDevice {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// A break request that a test can raise at any moment.
class ManualBreak final : public BreakFlag {
 public:
  int pendingSignal() const override { return signal_; }
  void request(int signal) { signal_ = signal; }

 private:
  int signal_ = 0;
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

struct RunResult {
  int exitStatus = -1;
  std::string transcript;
};

// One whole run in-process: the command tail as typed, the working
// directory, a serial device and a clock (virtual unless given).
RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial, Clock& clock, BreakFlag* breakFlag = nullptr,
                  PortLister* ports = nullptr);
RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial);

// Whether a folder whose permissions are all taken away keeps this process
// out: not for root, and not on Windows, where they only set the read-only
// flag.
bool permissionsKeepFoldersShut();

// Reads a whole file (for fixtures under the source tree).
std::string readFile(const std::filesystem::path& path);

}  // namespace romsend::testing
