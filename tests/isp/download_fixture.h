#pragma once
// Whole downloads in-process: the program against the simulated chip on the
// virtual clock, with the HEX file in a directory of the test's own.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "hex_image.h"
#include "pass_through_device.h"
#include "simulated_target.h"
#include "test_support.h"

namespace romsend::sim {

inline void PrintTo(const LineChange& change, std::ostream* out) {
  *out << std::chrono::duration_cast<std::chrono::microseconds>(change.at).count() << "us"
       << (change.dtr ? " DTR" : " dtr") << (change.rts ? " RTS" : " rts");
}

}  // namespace romsend::sim

namespace romsend::testing {

// Three data records in page 0, an empty line, the end record.
inline constexpr const char* smallHex =
    ":10000000020100E4F5A0F5B07590FF80FE0000004D\r\n"
    ":100010000102030405060708090A0B0C0D0E0F1058\r\n"
    ":04002000DEADBEEFA4\r\n"
    "\r\n"
    ":00000001FF\r\n";

// What a download of smallHex into a chip ready to run puts on the line:
// the ping, the crystal, the erase of block 0, the four records, the reads.
inline const std::string smallHexOnTheLine =
    "U:010000020BF2\r:020000030100FA\r"
    ":10000000020100E4F5A0F5B07590FF80FE0000004D\r"
    ":100010000102030405060708090A0B0C0D0E0F1058\r"
    ":04002000DEADBEEFA4\r:00000001FF\r"
    ":020000050702F0\r:020000050701F1\r";

// The chip's flash is `expected`, byte for byte; names the first difference.
inline void expectFlashEquals(const sim::SimulatedTarget& target, const sim::Flash& expected) {
  const sim::Flash& actual = target.loader().flash();
  ASSERT_EQ(actual.size(), expected.size());
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == actual.end())
      << "first difference at " << std::hex << (mismatch.first - actual.begin());
}

// The chip's flash holds the HEX file's data and nothing else.
inline void expectFlashHolds(const sim::SimulatedTarget& target, const std::string& hex) {
  expectFlashEquals(target, sim::flashFromHex(hex));
}

// The names in a folder, in byte order: what a run left behind.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The console's first lines for the fixture's file and the default words.
inline const std::string openingLines =
    "\nRomsend MYFILE.HEX to com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
    "Opening file...Opening com2: 57600,N,8,1...Integrity checking .HEX file...\n";

// A serial device that passes everything through to another, and lets a
// test change what the program receives or act when it writes.
class DeviceTap final : public PassThroughDevice {
 public:
  explicit DeviceTap(SerialDevice& inner) : PassThroughDevice(inner) {}
  std::function<void(std::vector<ReceivedByte>&, std::size_t firstNew)> onReceived;
  std::function<void(std::string_view)> onWrite;
  // Runs before each look at what has been received: the program's own
  // doings between two looks.
  std::function<void()> beforeTake;

  bool write(std::string_view bytes) override {
    const bool ok = PassThroughDevice::write(bytes);
    if (onWrite) onWrite(bytes);
    return ok;
  }
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override {
    if (beforeTake) beforeTake();
    const std::size_t first = into.size();
    PassThroughDevice::takeReceived(into, limit);
    if (onReceived && into.size() > first) onReceived(into, first);
  }
};

struct Download {
  explicit Download(sim::LoaderConfig config = ready(), std::string hex = smallHex)
      : target(clock, std::move(config)) {
    dir.write("MYFILE.HEX", hex);
  }

  // A chip whose boot vector and status byte already let it run the program.
  static sim::LoaderConfig ready() {
    sim::LoaderConfig config;
    config.status = 0x00;
    return config;
  }

  RunResult run(const std::string& words = "to com2 at 57600 baud at 11.0592Mhz") {
    return command("MYFILE.HEX " + words);
  }
  // Any command tail, in the same directory, against the same chip.
  RunResult command(const std::string& tail) {
    return runWith(tail, dir.path(), device ? *device : target, clock, &breakKey, nullptr,
                   &variables, meter);
  }

  // Every line the loader was sent, as it was sent.
  std::string linesSent() const { return target.writtenText(); }

  TempDir dir;
  VirtualClock clock;
  sim::SimulatedTarget target;
  SerialDevice* device = nullptr;  // a tap in front of the target, if any
  ManualBreak breakKey;
  FakeVariables variables;         // none: no user's folder of settings
  ProgressMeter* meter = nullptr;  // where the programming is shown beside the dots, if anywhere
};

// A chip that holds `hex` and is ready to run it.
inline sim::LoaderConfig holding(const std::string& hex,
                                 sim::ChipKind chip = sim::ChipKind::p89c51rdPlus) {
  sim::LoaderConfig config = Download::ready();
  config.chip = chip;
  config.flash = sim::flashFromHex(hex);
  return config;
}

}  // namespace romsend::testing
