// The erase plan at the block boundaries, through whole downloads into a
// chip whose flash holds 00 everywhere: a block left unerased shows as a
// byte that will not program, or as old bytes beside the new ones.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using testing::Download;

// A record of 16 data bytes at `address`, in upper-case digits.
std::string record16(unsigned address) {
  unsigned sum = 16 + (address >> 8) + (address & 0xFF);
  char text[64];
  int n = std::snprintf(text, sizeof text, ":10%04X00", address);
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned byte = (address + i * 37) & 0xFF;
    sum += byte;
    n += std::snprintf(text + n, sizeof text - static_cast<unsigned>(n), "%02X", byte);
  }
  std::snprintf(text + n, sizeof text - static_cast<unsigned>(n), "%02X\r\n",
                (256 - sum % 256) % 256);
  return text;
}

struct Block {
  unsigned first;  // first address
  unsigned last;   // last address
  const char* eraseRecord;
};
constexpr Block blocks[] = {
    {0x0000, 0x1FFF, ":020000030100FA"}, {0x2000, 0x3FFF, ":020000030120DA"},
    {0x4000, 0x7FFF, ":020000030140BA"}, {0x8000, 0xBFFF, ":0200000301807A"},
    {0xC000, 0xFFFF, ":0200000301C03A"},
};

struct PlanCase {
  std::string name;
  std::vector<unsigned> recordsAt;  // 16-byte records, in file order
  std::vector<int> erased;          // blocks, in the order they are erased
};

std::vector<PlanCase> planCases() {
  std::vector<PlanCase> cases;
  for (int b = 0; b < 5; ++b) {
    const Block& block = blocks[b];
    cases.push_back({"Block" + std::to_string(b) + "FirstPage", {block.first}, {b}});
    cases.push_back({"Block" + std::to_string(b) + "LastPage", {block.last - 15}, {b}});
  }
  cases.push_back({"AcrossBlocks1And2", {0x3FF8}, {1, 2}});
  cases.push_back({"Pages0xC5And0x02", {0xC500, 0x0200}, {0, 4}});
  return cases;
}

class ErasePlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ErasePlan, ErasesExactlyTheBlocksItsDataLiesInAndTheFlashHoldsTheFile) {
  const auto& c = GetParam();
  std::string hex;
  for (unsigned address : c.recordsAt) hex += record16(address);
  hex += ":00000001FF\r\n";
  auto config = Download::ready();
  config.flash.assign(sim::kFlashSize, 0x00);
  Download d(config, hex);
  const auto result = d.run();
  ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;

  std::vector<std::string> erases;
  for (const auto& entry : d.target.loader().records()) {
    if (entry.text.starts_with(":0200000301")) erases.push_back(entry.text);
  }
  std::vector<std::string> expectedErases;
  for (int b : c.erased) expectedErases.push_back(blocks[b].eraseRecord);
  EXPECT_EQ(erases, expectedErases);

  // Inside the erased blocks the flash is the file over an erased chip;
  // everywhere else it still holds its 00.
  const sim::Flash image = sim::flashFromHex(hex);
  const sim::Flash& flash = d.target.loader().flash();
  for (unsigned address = 0; address < sim::kFlashSize; ++address) {
    bool inErased = false;
    for (int b : c.erased)
      inErased = inErased || (address >= blocks[b].first && address <= blocks[b].last);
    const std::uint8_t expected = inErased ? image[address] : 0x00;
    if (flash[address] != expected) {
      ADD_FAILURE() << "address " << std::hex << address << ": " << int(flash[address])
                    << " instead of " << int(expected);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ErasePlan, ::testing::ValuesIn(planCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace romsend
