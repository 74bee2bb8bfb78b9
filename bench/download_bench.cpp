// How long a whole download takes on the simulated chip, against the least
// time the line allows for it. Runs on the virtual clock: the figures are
// simulated time, repeatable, and cost no real waiting.
//
//   build/download_bench [--records 16,32,128] [--baud 1200,9600,57600,115200]
//                        [--size BYTES] [--chip p89c51rd+|t89c51rd2]
//                        [--pack no,128] [--padding]
//   build/download_bench --write-image PATH [--records N] [--size BYTES] [--padding]
//   build/download_bench --limit [--records N] [--baud B] [--size BYTES] [--chip C]
//                        [--pack N|no] [--padding]
//
// --pack lists how the file goes: "no" as its own records (--no-pack), or
// packed into records of up to N (--pack=N); a packed row also gives its
// time against the unpacked one where "no" is listed too. --padding makes
// the upper half of the image FF, the fill srec_cat -fill writes.
// --write-image writes the image the bench downloads; --limit prints only
// the line's limit in seconds, for timing the real binaries against it.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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
using romsend::sim::characterTime;
using romsend::sim::ProgrammingTime;

constexpr unsigned kMaxPerRecord = 128;  // the most the program accepts in one record
constexpr unsigned kNoPack = 0;          // the file's own records
constexpr unsigned kFullImage = 0x10000;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

using romsend::bench::LastLineConsole;

struct Outcome {
  bool ok = false;
  std::string why;  // when not ok
  Clock::Duration download{0};
  Clock::Duration limit{0};
};

Outcome download(const std::string& directory, const std::string& file, unsigned baud,
                 romsend::sim::ChipKind chip, unsigned pack) {
  romsend::VirtualClock clock;
  const ProgrammingTime timing;
  romsend::sim::LoaderConfig config;
  config.chip = chip;
  romsend::sim::SimulatedTarget target(clock, config, timing);
  LastLineConsole console;
  romsend::NoBreak noBreak;
  romsend::PosixFileSystem files(directory);
  romsend::RunEnvironment environment{console, noBreak, files, clock, target};
  const int status =
      romsend::runRomsend({file, "/dev/sim", "at", std::to_string(baud), "baud",
                           std::string(romsend::sim::chipName(chip)),
                           pack == kNoPack ? "--no-pack" : "--pack=" + std::to_string(pack)},
                          environment);
  if (status != 0) return {false, console.lastLine()};
  return {true, "", clock.now(), romsend::sim::lineLimit(target.loader(), baud, timing)};
}

double seconds(Clock::Duration d) { return static_cast<double>(d.count()) / 1e9; }

struct BenchOptions {
  std::vector<unsigned> records{16, 32, 128};
  std::vector<unsigned> rates{1200, 9600, 57600, 115200};
  unsigned size = kFullImage;
  romsend::sim::ChipKind chip = romsend::sim::ChipKind::p89c51rdPlus;
  std::vector<unsigned> packs{kNoPack};
  bool padding = false;
  std::optional<std::string> writeImage;
  bool limitOnly = false;
};

// The items of a comma-separated list.
std::vector<std::string> items(const std::string& text) {
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    list.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

unsigned number(const std::string& item) {
  if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
      item.size() > 9) {
    throw std::invalid_argument("not a number: \"" + item + "\"");
  }
  return static_cast<unsigned>(std::stoul(item));
}

std::vector<unsigned> numbers(const std::string& text) {
  std::vector<unsigned> values;
  for (const std::string& item : items(text)) values.push_back(number(item));
  return values;
}

// "no" or a record size, as --pack lists them.
std::vector<unsigned> packings(const std::string& text) {
  std::vector<unsigned> values;
  for (const std::string& item : items(text)) {
    values.push_back(item == "no" ? kNoPack : number(item));
    if (values.back() > kMaxPerRecord || (item != "no" && values.back() == kNoPack))
      throw std::invalid_argument("--pack takes \"no\" or 1 to 128");
  }
  return values;
}

BenchOptions parse(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
      return argv[++i];
    };
    if (name == "--records") {
      options.records = numbers(value());
    } else if (name == "--baud") {
      options.rates = numbers(value());
    } else if (name == "--size") {
      const auto size = numbers(value());
      if (size.size() != 1) throw std::invalid_argument("--size takes one number");
      options.size = size.front();
    } else if (name == "--chip") {
      const auto chip = romsend::sim::chipKindNamed(value());
      if (!chip) throw std::invalid_argument("--chip: p89c51rd+ or t89c51rd2");
      options.chip = *chip;
    } else if (name == "--pack") {
      options.packs = packings(value());
    } else if (name == "--padding") {
      options.padding = true;
    } else if (name == "--write-image") {
      options.writeImage = value();
    } else if (name == "--limit") {
      options.limitOnly = true;
    } else {
      throw std::invalid_argument("unknown option \"" + name + "\"");
    }
  }
  for (const unsigned perRecord : options.records) {
    if (perRecord < 1 || perRecord > kMaxPerRecord)
      throw std::invalid_argument("records hold 1 to 128 data bytes");
  }
  for (const unsigned baud : options.rates) {
    if (baud == 0) throw std::invalid_argument("a rate of 0 baud");
  }
  if (options.size < 1 || options.size > kFullImage)
    throw std::invalid_argument("the image holds 1 to 65536 bytes");
  if ((options.writeImage || options.limitOnly) && options.records.size() != 1)
    throw std::invalid_argument("--write-image and --limit take one record size");
  if (options.limitOnly && (options.rates.size() != 1 || options.packs.size() != 1))
    throw std::invalid_argument("--limit takes one rate and one --pack");
  return options;
}

std::string imageText(const BenchOptions& options, unsigned perRecord) {
  const unsigned paddingFrom = options.padding ? options.size / 2 : kFullImage;
  return romsend::sim::filledHexImage(perRecord, options.size, paddingFrom);
}

std::string packName(unsigned pack) { return pack == kNoPack ? "no" : std::to_string(pack); }

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  try {
    options = parse(argc, argv);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "download_bench: %s\n", error.what());
    return kExitUsage;
  }

  if (options.writeImage) {
    std::ofstream out(*options.writeImage, std::ios::binary | std::ios::trunc);
    out << imageText(options, options.records.front());
    out.flush();
    if (!out) {
      std::fprintf(stderr, "download_bench: cannot write %s\n", options.writeImage->c_str());
      return kExitFailed;
    }
    return 0;
  }

  char directory[] = "/tmp/romsend-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return kExitFailed;
  int exitStatus = 0;
  if (!options.limitOnly) {
    const std::string chip(romsend::sim::chipName(options.chip));
    const char* padding = options.padding ? ", the upper half FF" : "";
    if (options.size % 1024 == 0) {
      std::printf("%u KB image%s, simulated %s, virtual clock\n", options.size / 1024, padding,
                  chip.c_str());
    } else {
      std::printf("%u-byte image%s, simulated %s, virtual clock\n", options.size, padding,
                  chip.c_str());
    }
    std::printf("%7s %8s %5s %14s %11s %7s %12s\n", "record", "baud", "pack", "download (s)",
                "limit (s)", "ratio", "vs unpacked");
  }
  for (const unsigned perRecord : options.records) {
    const std::string file = "image" + std::to_string(perRecord) + ".hex";
    std::ofstream(std::string(directory) + "/" + file) << imageText(options, perRecord);
    for (const unsigned baud : options.rates) {
      std::optional<Clock::Duration> unpacked;
      for (const unsigned pack : options.packs) {
        const Outcome outcome = download(directory, file, baud, options.chip, pack);
        if (options.limitOnly) {
          if (outcome.ok) {
            std::printf("%.6f\n", seconds(outcome.limit));
          } else {
            std::fprintf(stderr, "download_bench: the download failed: %s\n", outcome.why.c_str());
            exitStatus = kExitFailed;
          }
          continue;
        }
        if (!outcome.ok) {
          std::printf("%7u %8u %5s failed: %s\n", perRecord, baud, packName(pack).c_str(),
                      outcome.why.c_str());
          exitStatus = kExitFailed;
          continue;
        }
        if (pack == kNoPack) unpacked = outcome.download;
        std::printf("%7u %8u %5s %14.1f %11.1f %7.3f", perRecord, baud, packName(pack).c_str(),
                    seconds(outcome.download), seconds(outcome.limit),
                    seconds(outcome.download) / seconds(outcome.limit));
        if (pack != kNoPack && unpacked) {
          std::printf(" %12.3f", seconds(outcome.download) / seconds(*unpacked));
        }
        std::printf("\n");
      }
    }
  }
  std::filesystem::remove_all(directory);
  return exitStatus;
}
