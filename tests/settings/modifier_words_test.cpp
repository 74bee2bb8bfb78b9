// The options that change how a job runs, taken out of the tail wherever
// they stand.

#include "settings/modifier_words.h"

#include <gtest/gtest.h>

#include <string>

namespace romsend {
namespace {

struct ModifierCase {
  std::string tail;
  std::string rest;
  bool verify;
  std::string range;
};

class ModifierWords : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(ModifierWords, AreTakenOutWhereverTheyStand) {
  const auto& c = GetParam();
  const ModifiedTail taken = takeModifierWords(c.tail);
  EXPECT_EQ(taken.rest, c.rest);
  EXPECT_EQ(taken.modifiers.verify, c.verify);
  EXPECT_EQ(taken.modifiers.range, c.range);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, ModifierWords,
    ::testing::Values(
        ModifierCase{"blink.hex com2 57600 baud", "blink.hex com2 57600 baud", false, ""},
        ModifierCase{"blink.hex --verify com2", "blink.hex com2", true, ""},
        ModifierCase{"--verify blink.hex com2", "blink.hex com2", true, ""},
        ModifierCase{"--read out.hex com2 --range=8000-87FF", "--read out.hex com2", false,
                     "8000-87FF"},
        // Only the words themselves: a file named so, or another option, stays.
        ModifierCase{"--verify.hex --verifying --range", "--verify.hex --verifying --range", false,
                     ""},
        ModifierCase{"", "", false, ""}));

}  // namespace
}  // namespace romsend
