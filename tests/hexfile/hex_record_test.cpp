#include "hexfile/hex_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_fixtures.h"

namespace romsend::testing {
namespace {

constexpr Place testPlace = 399;

struct LoaderCase {
  const char* name;
  std::vector<std::string> lines;  // checked lines, in file order
  std::vector<std::string> sent;   // what the loader gets for them
};

class RecordForLoaderTest : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(RecordForLoaderTest, SendsOnlyDataAndEndRecords) {
  RecordBytes bytes;
  AddressBase base;
  std::vector<std::string> sent;
  for (const std::string& line : GetParam().lines) {
    if (const auto record = recordForLoader(line, bytes, base, testPlace)) sent.push_back(*record);
  }
  EXPECT_EQ(sent, GetParam().sent);
}

using Lines = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordForLoaderTest,
    ::testing::Values(LoaderCase{"DataAndEndAsTheyStand", Lines{":0100000012ED", ":00000001FF"},
                                 Lines{":0100000012ED", ":00000001FF"}},
                      LoaderCase{"LinearAddress0IsDropped",
                                 Lines{":020000040000FA", ":0100000012ED", ":00000001FF"},
                                 Lines{":0100000012ED", ":00000001FF"}},
                      // The loader's erase, security and read commands in a file.
                      LoaderCase{"StartAndCommandLookalikesAreDropped",
                                 Lines{":0100000307F5", ":020000030501F5", ":0400000300000006F3",
                                       ":0400000500000000F7", ":020000050702F0", ":00000001FF"},
                                 Lines{":00000001FF"}},
                      LoaderCase{"SegmentBaseRebuildsTheData",
                                 Lines{":020000020100FB", dataRecord(0x0020, 16), ":00000001FF"},
                                 Lines{dataRecord(0x1020, 16), ":00000001FF"}},
                      LoaderCase{"LinearBaseBackTo0",
                                 Lines{":020000020100FB", ":020000040000FA", dataRecord(0x0020, 2)},
                                 Lines{dataRecord(0x0020, 2)}},
                      LoaderCase{"EmptyDataRecordBehindAFarBaseAsItStands",
                                 Lines{":02000004FFFFFC", ":0000000000"}, Lines{":0000000000"}},
                      LoaderCase{"LargestRecordRebuilt",
                                 Lines{":020000020FF0FD", dataRecord(0x0080, 127)},
                                 Lines{dataRecord(0xFF80, 127)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace romsend::testing
