// How long a whole 64 KB download takes on the simulated chip, against the
// time its characters need on the wire. Runs on the virtual clock: the
// figures are simulated time, repeatable, and cost no real waiting.
//
//   build/download_bench [records of N data bytes, default 16]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "run/run.h"
#include "simulated_target.h"

namespace {

// Keeps only the last console line, to say why a download failed.
class LastLineConsole final : public romsend::ConsoleDevice {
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

// A HEX file that fills the whole 64 KB with records of `perRecord` bytes.
std::string fullImage(unsigned perRecord) {
  std::string hex;
  char line[600];
  for (unsigned address = 0; address < 0x10000; address += perRecord) {
    const unsigned count = std::min(perRecord, 0x10000 - address);
    unsigned sum = count + (address >> 8) + (address & 0xFF);
    int n = std::snprintf(line, sizeof line, ":%02X%04X00", count, address);
    for (unsigned i = 0; i < count; ++i) {
      const unsigned byte = (address + i) * 7 % 251;
      sum += byte;
      n += std::snprintf(line + n, sizeof line - static_cast<unsigned>(n), "%02X", byte);
    }
    std::snprintf(line + n, sizeof line - static_cast<unsigned>(n), "%02X\n",
                  (256 - sum % 256) % 256);
    hex += line;
  }
  return hex + ":00000001FF\n";
}

double seconds(romsend::Clock::Duration d) { return static_cast<double>(d.count()) / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  const unsigned perRecord = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 16;
  if (perRecord < 1 || perRecord > 127) {
    std::fprintf(stderr, "records hold 1 to 127 data bytes\n");
    return 2;
  }
  char directory[] = "/tmp/romsend-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 2;
  std::ofstream(std::string(directory) + "/full.hex") << fullImage(perRecord);

  std::printf("64 KB in records of %u data bytes, simulated chip, virtual clock\n", perRecord);
  std::printf("%8s %14s %14s %14s %8s\n", "baud", "download (s)", "to chip (s)", "from chip (s)",
              "ratio");
  for (unsigned baud : {9600u, 57600u, 115200u}) {
    romsend::VirtualClock clock;
    romsend::sim::SimulatedTarget target(clock);
    LastLineConsole console;
    romsend::NoBreak noBreak;
    romsend::PosixFileSystem files(directory);
    romsend::RunEnvironment environment{console, noBreak, files, clock, target};
    const int status =
        romsend::runRomsend("full.hex /dev/sim at " + std::to_string(baud) + " baud", environment);
    if (status != 0) {
      std::printf("%8u failed: %s\n", baud, console.lastLine().c_str());
      continue;
    }
    const auto perCharacter = romsend::sim::characterTime(baud);
    const double toChip = seconds(perCharacter) * static_cast<double>(target.written().size());
    const double fromChip = seconds(perCharacter) * static_cast<double>(target.sent().size());
    const double total = seconds(clock.now());
    std::printf("%8u %14.1f %14.1f %14.1f %8.2f\n", baud, total, toChip, fromChip, total / toChip);
  }
  std::filesystem::remove_all(directory);
  return 0;
}
