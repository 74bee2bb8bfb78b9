#include "settings/production_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace romsend {
namespace {

TEST(SerialNumber, TakesTheBytesOfItsFormOrNoneWhenItDoesNotFit) {
  struct Case {
    std::string field;
    std::uint64_t number;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {"7FF0:4:big", 0x12345678, std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}},
      {"7FF0:4:little", 0x12345678, std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}},
      {"7FF0:2:big", 1000, std::vector<std::uint8_t>{0x03, 0xE8}},
      {"7FF0:2:big", 65535, std::vector<std::uint8_t>{0xFF, 0xFF}},
      {"7FF0:2:big", 65536, std::nullopt},
      {"7FF0:1:little", 256, std::nullopt},
      {"7FF0:8:big", UINT64_MAX, std::vector<std::uint8_t>(8, 0xFF)},
      {"0:6:ascii", 1234, std::vector<std::uint8_t>{'0', '0', '1', '2', '3', '4'}},
      {"0:3:ascii", 999, std::vector<std::uint8_t>{'9', '9', '9'}},
      {"0:3:ascii", 1000, std::nullopt},
      {"0:1:ascii", 0, std::vector<std::uint8_t>{'0'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " " + std::to_string(c.number));
    EXPECT_EQ(serialFieldFault(c.field), std::nullopt);
    EXPECT_EQ(serialBytes(serialFieldOf(c.field), c.number), c.bytes);
  }
  const SerialField field = serialFieldOf("7ff0:4:Little");
  EXPECT_EQ(field.address, 0x7FF0);
  EXPECT_EQ(field.bytes, 4);
  EXPECT_EQ(field.form, SerialForm::little);
}

TEST(SerialNumber, IsReadAsDecimalDigitsWithOneLineEndAtMost) {
  EXPECT_EQ(parseSerialNumber("1000"), 1000u);
  EXPECT_EQ(parseSerialNumber("1000\n"), 1000u);
  EXPECT_EQ(parseSerialNumber("1000\r\n"), 1000u);
  EXPECT_EQ(parseSerialNumber("0007"), 7u);
  EXPECT_EQ(parseSerialNumber("9999999999999999999"), 9999999999999999999u);
  for (const std::string bad :
       {"", "\n", "10 00", "1000\n\n", "-1", "+1", "0x10", "1e3", " 1", "12345678901234567890"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseSerialNumber(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace romsend
