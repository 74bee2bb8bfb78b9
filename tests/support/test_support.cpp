#include "test_support.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "run/run.h"

namespace romsend::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "romsend-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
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
                       BreakFlag* breakFlag, PortLister* ports) {
  CapturedConsole console;
  NoBreak noBreak;
  PosixFileSystem files(directory.string());
  RunEnvironment environment{console, breakFlag ? *breakFlag : noBreak, files, clock,
                             serial,  ports ? *ports : noPorts()};
  RunResult result;
  result.exitStatus = runRomsend(arguments, environment);
  result.transcript = console.text();
  return result;
}

}  // namespace

RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial, Clock& clock, BreakFlag* breakFlag, PortLister* ports) {
  return runArguments(argumentsOf(commandTail), directory, serial, clock, breakFlag, ports);
}

RunResult runWithArguments(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, SerialDevice& serial,
                           Clock& clock) {
  return runArguments(arguments, directory, serial, clock, nullptr, nullptr);
}

RunResult runWith(std::string_view commandTail, const std::filesystem::path& directory,
                  SerialDevice& serial) {
  VirtualClock clock;
  return runWith(commandTail, directory, serial, clock);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace romsend::testing
