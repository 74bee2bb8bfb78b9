// The example images, as the 8051 C compiler writes them (LF line ends) and
// as srec_cat and objcopy convert them (with address and start records),
// pass the integrity pass, mark exactly the pages their data covers and
// count exactly its bytes, as an independent HEX reader (srec_info of the
// srecord package) sees them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pass_fixture.h"

namespace romsend::testing {
namespace {

const std::filesystem::path examples = std::filesystem::path(ROMSEND_SOURCE_DIR) / "examples";

std::filesystem::path findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / program;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string runCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

// The "Data:" ranges that srec_info reports, e.g. "Data:   0000 - 00CB"
// and "        9000 - 9007" on the lines behind it, both ends included.
std::vector<std::pair<long, long>> rangesBySrecInfo(const std::filesystem::path& srecInfo,
                                                    const std::filesystem::path& image) {
  const std::string report =
      runCommand(srecInfo.string() + " '" + image.string() + "' -intel 2>/dev/null");
  std::vector<std::pair<long, long>> ranges;
  std::istringstream lines(report);
  bool inData = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Data:", 0) == 0) {
      inData = true;
      line.erase(0, 5);
    } else if (line.empty() || line.front() != ' ') {
      inData = false;
    }
    if (!inData) continue;
    std::istringstream words(line);
    std::string first, dash, last;
    if (!(words >> first >> dash >> last) || dash != "-") continue;
    ranges.emplace_back(std::stol(first, nullptr, 16), std::stol(last, nullptr, 16));
  }
  return ranges;
}

std::set<int> pagesOf(const std::vector<std::pair<long, long>>& ranges) {
  std::set<int> pages;
  for (const auto& [first, last] : ranges) {
    for (long page = first / 256; page <= last / 256; ++page) pages.insert(static_cast<int>(page));
  }
  return pages;
}

class CompilerOutputTest : public IntegrityPassTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(CompilerOutputTest, PassesAndMarksThePagesOfItsData) {
  const std::filesystem::path srecInfo = findOnPath("srec_info");
  if (srecInfo.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "srec_info (package srecord) is not installed";
    GTEST_SKIP() << "srec_info (package srecord) is not installed";
  }
  const std::filesystem::path image = examples / GetParam();
  const std::string content = readFile(image);
  ASSERT_NE(content.find('\n'), std::string::npos) << image;

  const auto ranges = rangesBySrecInfo(srecInfo, image);
  ASSERT_FALSE(ranges.empty()) << "srec_info reported no data for " << image;
  long dataBytes = 0;
  for (const auto& [first, last] : ranges) dataBytes += last - first + 1;

  EXPECT_EQ(pass(content), std::nullopt);
  EXPECT_EQ(console.text(), passHeader);
  EXPECT_EQ(markedPages(), pagesOf(ranges));
  EXPECT_EQ(run.dataSummary.dataBytes, dataBytes);
  EXPECT_EQ(run.dataSummary.lowestAddress, ranges.front().first);
  EXPECT_EQ(run.dataSummary.highestAddress, ranges.back().second);
}

INSTANTIATE_TEST_SUITE_P(Examples, CompilerOutputTest,
                         ::testing::Values("blink.hex", "tables.hex", "blink-srec.hex",
                                           "tables-srec.hex", "blink-srec-start.hex",
                                           "tables-srec-start.hex", "blink-srec16.hex",
                                           "tables-srec16.hex", "blink-objcopy.hex",
                                           "tables-objcopy.hex"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(ExampleImages, SdccWritesLfLineEnds) {
  for (const char* image : {"blink.hex", "tables.hex"}) {
    const std::string content = readFile(examples / image);
    EXPECT_NE(content.find('\n'), std::string::npos) << image;
    EXPECT_EQ(content.find('\r'), std::string::npos) << image << " is meant to have LF line ends";
  }
}

// The second image is there to span several erase blocks (0x0000-0x1FFF,
// 0x2000-0x3FFF, 0x4000-0x7FFF, 0x8000-0xBFFF, 0xC000-0xFFFF).
TEST_F(IntegrityPassTest, TablesImageSpansBlocks034) {
  ASSERT_EQ(pass(readFile(examples / "tables.hex")), std::nullopt);
  std::set<int> blocks;
  const int blockStartPages[] = {0x00, 0x20, 0x40, 0x80, 0xC0};
  for (int page : markedPages()) {
    int block = 0;
    while (block < 4 && page >= blockStartPages[block + 1]) ++block;
    blocks.insert(block);
  }
  EXPECT_EQ(blocks, (std::set<int>{0, 3, 4}));
}

}  // namespace
}  // namespace romsend::testing
