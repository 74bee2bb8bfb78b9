// How long reading the flash back takes on the simulated chip, against the
// least time the line allows for it: --read of the whole flash and
// --compare of a 64 KB file. Runs on the virtual clock: the figures are
// simulated time, repeatable, and cost no real waiting.
//
//   build/readback_bench [--baud 9600,115200] [--chip p89c51rd+,t89c51rd2]
//
// The line's limit counts every character of the conversation, the
// display's lines included, at 10 bits each: what a program that sends each
// request the moment the previous answer has come would take.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hex_image.h"
#include "last_line_console.h"
#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "run/run.h"
#include "simulated_target.h"

namespace {

using romsend::Clock;
using romsend::sim::ChipKind;
using romsend::sim::ProgrammingTime;

constexpr unsigned kFullImage = 0x10000;
constexpr unsigned kRecordBytes = 16;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

using romsend::bench::LastLineConsole;

struct Outcome {
  bool ok = false;
  std::string why;  // when not ok
  Clock::Duration took{0};
  Clock::Duration limit{0};
};

Outcome runJob(const std::string& directory, std::vector<std::string> arguments, ChipKind chip,
               unsigned baud) {
  romsend::VirtualClock clock;
  const ProgrammingTime timing;
  romsend::sim::LoaderConfig config;
  config.chip = chip;
  config.flash = romsend::sim::flashFromHex(romsend::sim::filledHexImage(kRecordBytes));
  romsend::sim::SimulatedTarget target(clock, config, timing);
  LastLineConsole console;
  romsend::NoBreak noBreak;
  romsend::PosixFileSystem files(directory);
  romsend::RunEnvironment environment{console, noBreak, files, clock, target};
  arguments.insert(arguments.end(), {"/dev/sim", "at", std::to_string(baud), "baud"});
  if (chip == ChipKind::t89c51rd2) arguments.push_back("T89C51RD2");
  const int status = romsend::runRomsend(arguments, environment);
  if (status != 0) return {false, console.lastLine()};
  return {true, "", clock.now(), romsend::sim::lineLimit(target.loader(), baud, timing)};
}

double seconds(Clock::Duration d) { return static_cast<double>(d.count()) / 1e9; }

std::vector<std::string> items(const std::string& text) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    values.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return values;
}

struct BenchOptions {
  std::vector<unsigned> rates{9600, 115200};
  std::vector<ChipKind> chips{ChipKind::p89c51rdPlus, ChipKind::t89c51rd2};
};

BenchOptions parse(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--baud") {
      options.rates.clear();
      for (const auto& item : items(value)) {
        if (item.empty() || item.size() > 9 ||
            item.find_first_not_of("0123456789") != std::string::npos || std::stoul(item) == 0) {
          throw std::invalid_argument("not a rate: \"" + item + "\"");
        }
        options.rates.push_back(static_cast<unsigned>(std::stoul(item)));
      }
    } else if (name == "--chip") {
      options.chips.clear();
      for (const auto& item : items(value)) {
        if (item == "p89c51rd+") {
          options.chips.push_back(ChipKind::p89c51rdPlus);
        } else if (item == "t89c51rd2") {
          options.chips.push_back(ChipKind::t89c51rd2);
        } else {
          throw std::invalid_argument("not a chip: \"" + item + "\"");
        }
      }
    } else {
      throw std::invalid_argument("unknown option \"" + name + "\"");
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  try {
    options = parse(argc, argv);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "readback_bench: %s\n", error.what());
    return kExitUsage;
  }

  char directory[] = "/tmp/romsend-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return kExitFailed;
  const std::string file = "image.hex";
  std::ofstream(std::string(directory) + "/" + file)
      << romsend::sim::filledHexImage(kRecordBytes, kFullImage);

  std::printf("64 KB, simulated chip, virtual clock\n");
  std::printf("%-9s %-10s %8s %10s %11s %7s\n", "job", "chip", "baud", "took (s)", "limit (s)",
              "ratio");
  int exitStatus = 0;
  for (const ChipKind chip : options.chips) {
    for (const unsigned baud : options.rates) {
      const std::string chipName(romsend::sim::chipName(chip));
      const std::string output = "read-" + std::to_string(baud) + "-" + chipName.substr(0, 1);
      const std::pair<const char*, std::string> jobs[] = {
          {"--read", output},
          {"--compare", file},
      };
      for (const auto& [job, name] : jobs) {
        const Outcome outcome = runJob(directory, {job, name}, chip, baud);
        if (!outcome.ok) {
          std::printf("%-9s %-10s %8u failed: %s\n", job, chipName.c_str(), baud,
                      outcome.why.c_str());
          exitStatus = kExitFailed;
          continue;
        }
        std::printf("%-9s %-10s %8u %10.2f %11.2f %7.4f\n", job, chipName.c_str(), baud,
                    seconds(outcome.took), seconds(outcome.limit),
                    seconds(outcome.took) / seconds(outcome.limit));
      }
    }
  }
  std::filesystem::remove_all(directory);
  return exitStatus;
}
