// The processor time of one whole download, with no real line: a 32 KB
// image in records of 16 bytes into the simulated chip at 115200 baud, on
// the virtual clock, again and again. The same source runs natively and, for
// the browser, as WebAssembly under node (bench/web-download builds it with
// emulated exceptions with and without Asyncify, and with WebAssembly's own
// exceptions), so the differences are what each of those costs.
//
//   cpu_per_download [RUNS]        (default 20)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hex_image.h"
#include "last_line_console.h"
#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/memory_byte_reader.h"
#include "run/run.h"
#include "simulated_target.h"

namespace {

constexpr unsigned kImageBytes = 32 * 1024;
constexpr unsigned kPerRecord = 16;
constexpr unsigned kBaud = 115200;
constexpr int kDefaultRuns = 20;
const std::string kFileName = "image.hex";

// The image as the one file there is.
class ImageFiles final : public romsend::FileSystem {
 public:
  explicit ImageFiles(std::string text) : text_(std::move(text)) {}
  romsend::SearchResult findFirst(const std::string& searchName) override {
    if (searchName != kFileName) return {romsend::SearchStatus::noMatch, {}};
    return {romsend::SearchStatus::found, kFileName};
  }
  romsend::OpenStatus openForReading(const std::string&,
                                     std::unique_ptr<romsend::ByteReader>& reader) override {
    reader = std::make_unique<romsend::MemoryByteReader>(text_);
    return romsend::OpenStatus::ok;
  }

 private:
  std::string text_;
};

bool download(const std::string& image) {
  romsend::VirtualClock clock;
  romsend::sim::SimulatedTarget target(clock, {});
  romsend::bench::LastLineConsole console;
  romsend::NoBreak noBreak;
  ImageFiles files(image);
  romsend::RunEnvironment environment{console, noBreak, files, clock, target};
  // The default port, com1: the simulated chip answers on any.
  const int status =
      romsend::runRomsend({kFileName, "at", std::to_string(kBaud), "baud"}, environment);
  if (status != 0) std::fprintf(stderr, "cpu_per_download: %s\n", console.lastLine().c_str());
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
  if (runs < 1) {
    std::fprintf(stderr, "usage: cpu_per_download [RUNS]\n");
    return 2;
  }
  const std::string image = romsend::sim::filledHexImage(kPerRecord, kImageBytes);
  if (!download(image)) return 1;  // warmed up, and known to work
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    if (!download(image)) return 1;
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  std::printf("%.2f\n", spent.count() / runs);
  return 0;
}
