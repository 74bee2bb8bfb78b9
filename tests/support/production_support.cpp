#include "production_support.h"

#include "pass_through_device.h"
#include "platform/absent_serial_device.h"
#include "platform/file_system.h"
#include "run/run.h"
#include "test_support.h"

namespace romsend::testing {

namespace {

// What a port without a board gives: nothing there.
class AbsentOwnedDevice final : public PassThroughDevice {
 public:
  AbsentOwnedDevice() : PassThroughDevice(absent_) {}

 private:
  AbsentSerialDevice absent_;
};

// A board's device that tells a watcher of what the program writes.
class WatchedDevice final : public PassThroughDevice {
 public:
  WatchedDevice(SerialDevice& inner, std::function<void(std::string_view)> watch)
      : PassThroughDevice(inner), watch_(std::move(watch)) {}
  bool write(std::string_view bytes) override {
    if (watch_) watch_(bytes);
    return PassThroughDevice::write(bytes);
  }

 private:
  std::function<void(std::string_view)> watch_;
};

}  // namespace

sim::SimulatedTarget& SimulatedPorts::add(const std::string& port, sim::LoaderConfig config,
                                          sim::ProgrammingTime timing) {
  Board& board = boards_[port];
  board.clock = std::make_unique<VirtualClock>();
  board.target = std::make_unique<sim::SimulatedTarget>(*board.clock, std::move(config), timing);
  return *board.target;
}

Clock* SimulatedPorts::clockFor(std::string_view port) {
  const auto found = boards_.find(std::string(port));
  return found == boards_.end() ? nullptr : found->second.clock.get();
}

std::unique_ptr<SerialDevice> SimulatedPorts::makeFor(std::string_view port) {
  ++devicesMade_;
  const auto found = boards_.find(std::string(port));
  if (found == boards_.end()) return std::make_unique<AbsentOwnedDevice>();
  const auto watch = watches_.find(found->first);
  return std::make_unique<WatchedDevice>(*found->second.target,
                                         watch == watches_.end() ? nullptr : watch->second);
}

std::string SimulatedPorts::deviceIdentity(std::string_view port) {
  const auto found = aliases_.find(std::string(port));
  return found == aliases_.end() ? std::string(port) : found->second;
}

BoardsRun runBoards(std::string_view commandTail, const std::filesystem::path& directory,
                    SimulatedPorts& ports, Clock& clock, const BoardsSetup& setup) {
  CapturedConsole out;
  CapturedConsole errors;
  out.terminal = setup.terminal;
  errors.terminal = setup.terminal;
  NoBreak noBreak;
  AbsentSerialDevice noPort;
  PosixFileSystem files(directory.string());
  FixedMachine machine;
  RunEnvironment environment{out,
                             setup.breakFlag != nullptr ? *setup.breakFlag : noBreak,
                             files,
                             clock,
                             setup.serial != nullptr ? *setup.serial : noPort,
                             noPorts(),
                             errors,
                             ports,
                             machine};
  BoardsRun result;
  result.exitStatus = runRomsend(argumentsOf(commandTail), environment);
  result.out = out.text();
  result.errors = errors.text();
  return result;
}

std::uint64_t bigEndianAt(const sim::Flash& flash, std::size_t address, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | flash.at(address + i);
  return value;
}

}  // namespace romsend::testing
