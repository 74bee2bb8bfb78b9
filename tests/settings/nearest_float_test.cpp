#include "settings/nearest_float.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace romsend {
namespace {

// Floats from every part of the range, by their bits, with a fixed seed.
float randomFloat(std::mt19937& random) {
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7F7FFFFF);  // up to the largest
  const std::uint32_t pattern = bits(random);
  float value;
  std::memcpy(&value, &pattern, sizeof value);
  return value;
}

std::string fixedText(double value, int precision) {
  char text[512];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
  return std::string(text, result.ptr);
}

TEST(NearestFloat, TheShortestTextOfAFloatGivesItBack) {
  std::mt19937 random(29);
  for (int i = 0; i < 3000; ++i) {
    const float value = randomFloat(random);
    char text[128];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    const std::string decimal(text, result.ptr);
    SCOPED_TRACE(decimal);
    EXPECT_EQ(nearestFloat(decimal), value);
  }
}

// The point halfway between two neighbours, written out exactly (a double
// holds it), goes to the one with the even significand; the least bit more
// or less decides.
TEST(NearestFloat, HalfwayPointsGoToTheEvenNeighbour) {
  std::mt19937 random(51);
  for (int i = 0; i < 1000; ++i) {
    const float low = randomFloat(random);
    const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    if (std::isinf(high)) continue;
    const std::string halfway = fixedText((double{low} + double{high}) / 2, 200);
    SCOPED_TRACE(halfway);
    std::uint32_t lowBits;
    std::memcpy(&lowBits, &low, sizeof lowBits);
    EXPECT_EQ(nearestFloat(halfway), (lowBits & 1) == 0 ? low : high);
    EXPECT_EQ(nearestFloat(halfway + "1"), high);
    const double belowHalfway = std::nextafter((double{low} + double{high}) / 2, 0.0);
    EXPECT_EQ(nearestFloat(fixedText(belowHalfway, 200)), low);
  }
}

TEST(NearestFloat, BeyondTheLargestFloatIsNone) {
  EXPECT_EQ(nearestFloat("340282356779733661637539395458142568447.999"), 3.4028234663852886e38f);
  EXPECT_EQ(nearestFloat("340282356779733661637539395458142568448"), std::nullopt);
  EXPECT_EQ(nearestFloat("1" + std::string(39, '0')), std::nullopt);
  EXPECT_EQ(nearestFloat("0." + std::string(100, '0') + "5"), 0.0f);
  EXPECT_EQ(nearestFloat("000.000"), 0.0f);
}

}  // namespace
}  // namespace romsend
