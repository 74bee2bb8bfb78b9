// The operations several runs at once share a file by, on the system's own
// file system (POSIX, and Windows under Wine).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::readFile;
using testing::TempDir;

TEST(SharedFiles, ALockShutsOutEveryOtherLockOfTheFileUntilItIsLetGo) {
  TempDir dir;
  SystemFileSystem files(dir.path().string());
  std::unique_ptr<FileLock> first;
  std::unique_ptr<FileLock> second;
  ASSERT_EQ(files.tryLock("serial.txt.lock", first), LockStatus::locked);
  // Another board of the same process opens the file on its own, as another
  // process would.
  EXPECT_EQ(files.tryLock("serial.txt.lock", second), LockStatus::busy);
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_EQ(files.tryLock("serial.txt.lock", second), LockStatus::locked);
  // The lock file stays, empty: removing it would let two lockers hold two
  // files of one name.
  second.reset();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "serial.txt.lock"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "serial.txt.lock"), 0u);
  EXPECT_EQ(files.tryLock("no/such/folder/x.lock", first), LockStatus::pathNotFound);
}

TEST(SharedFiles, AReplacementGivesTheNewTextWholeAndLeavesNothingBeside) {
  TempDir dir;
  SystemFileSystem files(dir.path().string());
  EXPECT_EQ(files.replace("serial.txt", "1000\n"), CreateStatus::ok);
  EXPECT_EQ(readFile(dir.path() / "serial.txt"), "1000\n");
  EXPECT_EQ(files.replace("serial.txt", "1001\n"), CreateStatus::ok);
  EXPECT_EQ(readFile(dir.path() / "serial.txt"), "1001\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // What a writer that was killed left behind is overwritten.
  dir.write(".serial.txt.romsend-new", "999999\n");
  EXPECT_EQ(files.replace("serial.txt", "1002\n"), CreateStatus::ok);
  EXPECT_EQ(readFile(dir.path() / "serial.txt"), "1002\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".serial.txt.romsend-new"));
  EXPECT_EQ(files.replace("no/such/folder/serial.txt", "1\n"), CreateStatus::pathNotFound);
}

TEST(SharedFiles, AppendedLinesFollowWhatTheFileHeldAndMakeItWhereMissing) {
  TempDir dir;
  SystemFileSystem files(dir.path().string());
  EXPECT_EQ(files.append("runs.log", "{\"board\":1}\n"), CreateStatus::ok);
  EXPECT_EQ(files.append("runs.log", "{\"board\":2}\n"), CreateStatus::ok);
  EXPECT_EQ(readFile(dir.path() / "runs.log"), "{\"board\":1}\n{\"board\":2}\n");
  EXPECT_EQ(files.append("no/such/folder/runs.log", "x\n"), CreateStatus::pathNotFound);
}

}  // namespace
}  // namespace romsend
