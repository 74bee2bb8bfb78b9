#pragma once
// What the tests of a production line share: several simulated boards on
// named ports, a virtual clock their threads share, a machine of a fixed
// name and time, and whole runs that see both consoles.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/serial_devices.h"
#include "simulated_target.h"

namespace romsend::testing {

// Simulated boards on named ports, each its own SimulatedTarget on a
// virtual clock of its own, which the board's thread alone uses; a port no
// board was added for does not exist.
class SimulatedPorts final : public SerialDevices {
 public:
  sim::SimulatedTarget& add(const std::string& port, sim::LoaderConfig config = {},
                            sim::ProgrammingTime timing = {});
  sim::SimulatedTarget& operator[](const std::string& port) { return *boards_.at(port).target; }
  VirtualClock& clockOf(const std::string& port) { return *boards_.at(port).clock; }
  Clock* clockFor(std::string_view port) override;
  // `name` stands for the device `device` (a link, or com1 for /dev/ttyS0).
  void alias(const std::string& name, const std::string& device) { aliases_[name] = device; }
  // Told of every write to the board on `port`, on the board's thread.
  void watchWrites(const std::string& port, std::function<void(std::string_view)> watch) {
    watches_[port] = std::move(watch);
  }
  std::unique_ptr<SerialDevice> makeFor(std::string_view port) override;
  std::string deviceIdentity(std::string_view port) override;
  int devicesMade() const { return devicesMade_; }

 private:
  struct Board {
    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<sim::SimulatedTarget> target;
  };
  std::map<std::string, Board> boards_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::function<void(std::string_view)>> watches_;
  int devicesMade_ = 0;
};

// A break request that any thread may raise while the boards' threads look.
class SharedBreak final : public BreakFlag {
 public:
  int pendingSignal() const override { return signal_.load(); }
  void request(int signal) { signal_.store(signal); }

 private:
  std::atomic<int> signal_{0};
};

class FixedMachine final : public Machine {
 public:
  std::string name() override { return "bench-3"; }
  // 2024-05-01 12:34:56.789 UTC.
  std::chrono::system_clock::time_point timeOfDay() override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1714566896789));
  }
};

struct BoardsRun {
  int exitStatus = -1;
  std::string out;     // standard output
  std::string errors;  // standard error
};

// One whole run in-process with several boards: the command tail as typed,
// the working directory, the boards, the run's clock (for a run of one
// board without --ports, its board's: `serial` is then the board, on the
// port the words name); a console that passes for a terminal where asked.
struct BoardsSetup {
  SerialDevice* serial = nullptr;
  BreakFlag* breakFlag = nullptr;
  bool terminal = false;
};
BoardsRun runBoards(std::string_view commandTail, const std::filesystem::path& directory,
                    SimulatedPorts& ports, Clock& clock, const BoardsSetup& setup = {});

// The serial number `bytes` at `address` of a flash, big-endian.
std::uint64_t bigEndianAt(const sim::Flash& flash, std::size_t address, std::size_t bytes);

}  // namespace romsend::testing
