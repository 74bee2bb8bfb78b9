// The texts the Windows zip holds beside romsend.exe, as the build makes
// them: plain text for Notepad, written for a Windows user, with no name of
// another system in them.

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace romsend {
namespace {

constexpr std::size_t notepadWidth = 80;

class ZipText : public ::testing::TestWithParam<const char*> {
 protected:
  std::string text() const {
    return testing::readFile(std::string(ROMSEND_BINARY_DIR) + "/" + GetParam());
  }
};

TEST_P(ZipText, IsPlainTextWithCrLfLineEnds) {
  const std::string content = text();
  ASSERT_FALSE(content.empty());
  EXPECT_TRUE(content.ends_with("\r\n"));
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\n') {
      EXPECT_TRUE(i > 0 && content[i - 1] == '\r')
          << "an LF alone ends line " << content.substr(lineStart, i - lineStart);
      EXPECT_LE(i - 1 - lineStart, notepadWidth) << content.substr(lineStart, i - lineStart);
      lineStart = i + 1;
    } else if (c == '\r') {
      EXPECT_TRUE(i + 1 < content.size() && content[i + 1] == '\n') << "a CR alone";
    } else {
      EXPECT_TRUE(c == '\t' || (c >= ' ' && c < 0x7f)) << "not plain ASCII at " << i;
    }
  }
}

TEST_P(ZipText, SpeaksOfWindowsOnly) {
  const std::string content = text();
  for (const char* other : {"/dev/", "sudo", "romsend-sim", "man romsend", "@", "ttyUSB", "Linux",
                            "macOS", "```", "](#"}) {
    EXPECT_EQ(content.find(other), std::string::npos) << GetParam() << " holds " << other;
  }
  for (const char* windows : {"COM5", "--list-ports", "romsend.txt"}) {
    EXPECT_NE(content.find(windows), std::string::npos) << GetParam() << " lacks " << windows;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zip, ZipText, ::testing::Values("README.txt", "romsend.txt"), [](const auto& info) {
      return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

TEST(ZipReadme, TellsAWindowsUserWhatToDo) {
  const std::string readme = testing::readFile(std::string(ROMSEND_BINARY_DIR) + "/README.txt");
  for (const char* part : {"Unzip", "Find the COM port", "The command line", "Latency Timer",
                           "When it fails", "%ERRORLEVEL%"}) {
    EXPECT_NE(readme.find(part), std::string::npos) << "README.txt lacks " << part;
  }
}

}  // namespace
}  // namespace romsend
