// Names as Windows users write them: folders split at "\" as well as "/",
// a drive letter before a full path, and "D:name", the name in the current
// folder of drive D. --read writes into exactly the folder the name gives
// and leaves nothing else behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../isp/download_fixture.h"
#include "hex_image.h"

namespace romsend {
namespace {

using testing::Download;
using testing::filesIn;

const std::string words = " com2 at 57600 baud at 11.0592Mhz --range=0000-000F";
const std::string firstRecord = ":10000000020100E4F5A0F5B07590FF80FE0000004D\n:00000001FF\n";

sim::LoaderConfig holdingSmallHex() { return testing::holding(testing::smallHex); }

// The process's current folder is `folder` while it lives: "C:name" means
// the name in the current folder of drive C.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder) {
    GetCurrentDirectoryW(MAX_PATH, earlier_);
    SetCurrentDirectoryW(folder.wstring().c_str());
  }
  ~CurrentFolder() { SetCurrentDirectoryW(earlier_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  wchar_t earlier_[MAX_PATH] = {};
};

TEST(WindowsPaths, ReadWritesIntoAFolderGivenWithBackslashesAndADrive) {
  Download d(holdingSmallHex());
  std::filesystem::create_directory(d.dir.path() / "x");
  const std::string full = (d.dir.path() / "x").string() + "\\y.hex";
  ASSERT_EQ(full.substr(1, 2), ":\\") << full;
  const auto result = d.command("--read " + full + words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(testing::readFile(d.dir.path() / "x" / "y.hex"), firstRecord);
  EXPECT_EQ(filesIn(d.dir.path() / "x"), std::vector<std::string>{"y.hex"});
}

TEST(WindowsPaths, ReadWritesIntoASubFolderGivenWithABackslash) {
  Download d(holdingSmallHex());
  std::filesystem::create_directory(d.dir.path() / "sub");
  const auto result = d.command("--read sub\\y.hex" + words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(testing::readFile(d.dir.path() / "sub" / "y.hex"), firstRecord);
  EXPECT_EQ(filesIn(d.dir.path() / "sub"), std::vector<std::string>{"y.hex"});
  EXPECT_EQ(filesIn(d.dir.path()), (std::vector<std::string>{"MYFILE.HEX", "sub"}));

  // A folder that is not there is named as the user gave it.
  const auto missing = d.command("--read nosuch\\y.hex" + words);
  EXPECT_EQ(missing.exitStatus, exitFileFault);
  EXPECT_TRUE(
      missing.transcript.ends_with("There is no folder to write nosuch\\y.hex into.\n"
                                   "Check the name, or create the folder first.\n"))
      << missing.transcript;
}

TEST(WindowsPaths, ReadWritesIntoTheCurrentFolderOfTheDriveItNames) {
  Download d(holdingSmallHex());
  std::filesystem::create_directory(d.dir.path() / "current");
  const std::string drive = d.dir.path().string().substr(0, 2);  // "C:"
  ASSERT_EQ(drive[1], ':');
  const CurrentFolder current(d.dir.path() / "current");
  // Where the file is written before it gets its name: beside it.
  testing::DeviceTap tap(d.target);
  std::vector<std::string> whileWriting;
  tap.onWrite = [&](std::string_view) {
    if (whileWriting.empty()) whileWriting = filesIn(d.dir.path() / "current");
  };
  d.device = &tap;
  const auto result = d.command("--read " + drive + "y.hex" + words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(whileWriting, std::vector<std::string>{".y.hex.romsend-1"});
  EXPECT_EQ(testing::readFile(d.dir.path() / "current" / "y.hex"), firstRecord);
  EXPECT_EQ(filesIn(d.dir.path() / "current"), std::vector<std::string>{"y.hex"});
  EXPECT_EQ(filesIn(d.dir.path()), (std::vector<std::string>{"MYFILE.HEX", "current"}));
}

}  // namespace
}  // namespace romsend
