#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "run/run.h"

namespace romsend::testing {

TempDir::TempDir() {
  // A new name until one is free, as mkdtemp makes it, on every system.
  constexpr int attempts = 100;
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < attempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "romsend-test-%08x", static_cast<unsigned>(random()));
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, std::string_view content) const {
  const auto full = path_ / name;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

std::vector<std::string> argumentsOf(std::string_view commandTail) {
  std::vector<std::string> arguments;
  if (commandTail.empty()) return arguments;
  for (std::size_t start = 0;;) {
    const auto end = commandTail.find(' ', start);
    arguments.emplace_back(commandTail.substr(start, end - start));
    if (end == std::string_view::npos) return arguments;
    start = end + 1;
  }
}

namespace {

RunResult runArguments(const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory, SerialDevice& serial, Clock& clock,
                       BreakFlag* breakFlag, PortLister* ports, EnvironmentVariables* variables,
                       ProgressMeter* meter) {
  CapturedConsole console;
  NoBreak noBreak;
  PosixFileSystem files(directory.string());
  RunEnvironment environment{console,
                             breakFlag ? *breakFlag : noBreak,
                             files,
                             clock,
                             serial,
                             ports ? *ports : noPorts(),
                             noConsole(),
                             noSerialDevices(),
                             unknownMachine(),
                             variables ? *variables : noVariables(),
                             meter ? *meter : noProgressMeter()};
  RunResult result;
  result.exitStatus = runRomsend(arguments, environment);
  result.transcript = console.text();
  return result;
}

}  // namespace

RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial, Clock& clock, BreakFlag* breakFlag, PortLister* ports,
                  EnvironmentVariables* variables, ProgressMeter* meter) {
  return runArguments(argumentsOf(commandTail), directory, serial, clock, breakFlag, ports,
                      variables, meter);
}

RunResult runWithArguments(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, SerialDevice& serial,
                           Clock& clock) {
  return runArguments(arguments, directory, serial, clock, nullptr, nullptr, nullptr, nullptr);
}

RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial) {
  VirtualClock clock;
  return runWith(commandTail, directory, serial, clock);
}

bool permissionsKeepFoldersShut() {
  static const bool shut = [] {
    const TempDir dir;
    const auto folder = dir.path() / "shut";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::none);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    const bool refused = static_cast<bool>(error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return refused;
  }();
  return shut;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace romsend::testing
