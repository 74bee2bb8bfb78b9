#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "run/new_file.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::TempDir;

struct SearchCase {
  std::vector<std::string> files;  // a name ending in "/" is a directory
  std::string searchName;
  SearchStatus status;
  std::string bareName;
};

TEST(PosixFileSystem, FindFirst) {
  const SearchCase cases[] = {
      // Case does not matter, the entry's own spelling is reported.
      {{"MYFILE.HEX"}, "myfile.hex", SearchStatus::found, "MYFILE.HEX"},
      {{"myfile.hex"}, "MyFile.Hex", SearchStatus::found, "myfile.hex"},
      // The exact name wins over a match that sorts before it.
      {{"A.HEX", "a.hex"}, "a.hex", SearchStatus::found, "a.hex"},
      {{"A.HEX", "a.hex"}, "A.hex", SearchStatus::found, "A.HEX"},
      // Otherwise the lowest name in byte order.
      {{"c.hex", "b.hex", "B2.HEX", "a.txt"}, "*.hex", SearchStatus::found, "B2.HEX"},
      {{"b.hex", "a.txt"}, "*", SearchStatus::found, "a.txt"},
      {{"x.hex", "x12.hex", "x1.hex"}, "x?.hex", SearchStatus::found, "x1.hex"},
      {{"x.hex", "x12.hex"}, "x?.hex", SearchStatus::noMatch, ""},
      {{"a.b.hex"}, "*.*", SearchStatus::found, "a.b.hex"},
      {{"abcabd"}, "*ab?", SearchStatus::found, "abcabd"},
      {{"abcab"}, "*ab?", SearchStatus::noMatch, ""},
      // Hidden names and directories never match.
      {{".a.hex", "b.hex/", "c.hex"}, "*.hex", SearchStatus::found, "c.hex"},
      {{".a.hex", "b.hex/"}, "*.hex", SearchStatus::noMatch, ""},
      {{".hex"}, ".hex", SearchStatus::noMatch, ""},
      {{"x.hex/"}, "x.hex", SearchStatus::noMatch, ""},
      // A directory part is searched instead of the working directory.
      {{"sub/b.hex", "a.hex"}, "sub/*.hex", SearchStatus::found, "b.hex"},
      {{"sub/in/MY.HEX"}, "sub/in/my.hex", SearchStatus::found, "MY.HEX"},
      {{"sub/a.hex"}, "./sub/../sub/A.HEX", SearchStatus::found, "a.hex"},
      {{"sub/a.hex"}, "sub/", SearchStatus::noMatch, ""},
      // Wildcards belong to the last component only.
      {{"sub/a.hex"}, "s*/a.hex", SearchStatus::pathNotFound, ""},
      {{"a.hex"}, "nodir/a.hex", SearchStatus::pathNotFound, ""},
      {{"a.hex"}, "a.hex/b.hex", SearchStatus::pathNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.searchName);
    TempDir dir;
    for (const auto& name : c.files) {
      if (name.back() == '/') {
        std::filesystem::create_directories(dir.path() / name);
      } else {
        dir.write(name, "");
      }
    }
    PosixFileSystem files(dir.path().string());
    const SearchResult result = files.findFirst(c.searchName);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.bareName, c.bareName);
  }
}

TEST(PosixFileSystem, ALinkCountsWhenItLeadsToARegularFile) {
  TempDir dir;
  dir.write("data/target.bin", "");
  std::filesystem::create_directories(dir.path() / "work");
  std::filesystem::create_symlink("../data/target.bin", dir.path() / "work/b.hex");
  std::filesystem::create_symlink("../data", dir.path() / "work/a.hex");       // a directory
  std::filesystem::create_symlink("../data/gone", dir.path() / "work/0.hex");  // dangling
  PosixFileSystem files((dir.path() / "work").string());
  const SearchResult result = files.findFirst("*.hex");
  EXPECT_EQ(result.status, SearchStatus::found);
  EXPECT_EQ(result.bareName, "b.hex");
}

TEST(PosixFileSystem, AbsoluteNamesIgnoreTheWorkingDirectory) {
  TempDir dir;
  dir.write("elsewhere/a.hex", "abc");
  PosixFileSystem files((dir.path() / "nosuch").string());
  const std::string absolute = (dir.path() / "elsewhere/a.hex").string();
  EXPECT_EQ(files.findFirst(absolute).status, SearchStatus::found);
  std::unique_ptr<ByteReader> reader;
  EXPECT_EQ(files.openForReading(absolute, reader), OpenStatus::ok);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get(), 'a');
}

TEST(PosixFileSystem, UnreadableDirectoryIsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir dir;
  dir.write("locked/a.hex", "");
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::none);
  PosixFileSystem files(dir.path().string());
  EXPECT_EQ(files.findFirst("locked/a.hex").status, SearchStatus::permissionDenied);
  std::unique_ptr<ByteReader> reader;
  EXPECT_EQ(files.openForReading("locked/a.hex", reader), OpenStatus::permissionDenied);
}

TEST(PosixFileSystem, ReadsEveryByteWithOneOfLookAhead) {
  TempDir dir;
  // Longer than any sensible read buffer, every byte value included.
  std::string content;
  for (int i = 0; i < 70000; ++i) content += static_cast<char>(i * 7 % 256);
  dir.write("big.hex", content);
  PosixFileSystem files(dir.path().string());
  std::unique_ptr<ByteReader> reader;
  ASSERT_EQ(files.openForReading("big.hex", reader), OpenStatus::ok);
  std::string read;
  while (reader->peek() != ByteReader::endOfFile) {
    const int ahead = reader->peek();
    const int byte = reader->get();
    ASSERT_EQ(byte, ahead);
    read += static_cast<char>(byte);
  }
  EXPECT_EQ(read, content);
  EXPECT_EQ(reader->get(), ByteReader::endOfFile);
  EXPECT_EQ(reader->peek(), ByteReader::endOfFile);
  EXPECT_FALSE(reader->failed());
}

// The search found a regular file; by the time it is opened the name may
// stand for anything.
TEST(PosixFileSystem, OnlyARegularFileOpensAndAFifoDoesNotBlock) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.hex");
  std::filesystem::create_symlink("fifo.hex", dir.path() / "tofifo.hex");
  dir.write("data/a.hex", "x");
  std::filesystem::create_symlink("data/a.hex", dir.path() / "link.hex");
  PosixFileSystem files(dir.path().string());
  std::unique_ptr<ByteReader> reader;
  for (const char* name : {"fifo.hex", "zero.hex", "tofifo.hex", "data"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.openForReading(name, reader), OpenStatus::failed);
    EXPECT_EQ(reader, nullptr);
  }
  ASSERT_EQ(files.openForReading("link.hex", reader), OpenStatus::ok);
  EXPECT_EQ(reader->get(), 'x');
}

TEST(PosixFileSystem, OpenFailures) {
  TempDir dir;
  dir.write("sub/a.hex", "");
  dir.write("empty.hex", "");
  PosixFileSystem files(dir.path().string());
  std::unique_ptr<ByteReader> reader;
  EXPECT_EQ(files.openForReading("gone.hex", reader), OpenStatus::notFound);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(files.openForReading("sub", reader), OpenStatus::failed);
  EXPECT_EQ(reader, nullptr);
  ASSERT_EQ(files.openForReading("empty.hex", reader), OpenStatus::ok);
  EXPECT_EQ(reader->peek(), ByteReader::endOfFile);
  EXPECT_FALSE(reader->failed());
}

TEST(PosixFileSystem, WritesOnlyNewFilesAndNeverRenamesOverOne) {
  TempDir dir;
  dir.write("old.hex", "old");
  PosixFileSystem files(dir.path().string());
  std::unique_ptr<ByteWriter> writer;
  EXPECT_EQ(files.createNew("old.hex", writer), CreateStatus::exists);
  EXPECT_EQ(files.createNew("no/such/dir/new.hex", writer), CreateStatus::pathNotFound);
  ASSERT_EQ(files.createNew("new.part", writer), CreateStatus::ok);
  EXPECT_TRUE(writer->write("new"));
  EXPECT_TRUE(writer->finish());
  EXPECT_EQ(files.renameNew("new.part", "old.hex"), CreateStatus::exists);
  EXPECT_EQ(testing::readFile(dir.path() / "old.hex"), "old");
  EXPECT_EQ(files.renameNew("new.part", "new.hex"), CreateStatus::ok);
  EXPECT_EQ(testing::readFile(dir.path() / "new.hex"), "new");
  EXPECT_FALSE(files.exists("new.part"));
  EXPECT_TRUE(files.exists("new.hex"));
}

TEST(NewFile, IsNamedOnlyWhenCompleteAndLeavesNothingOtherwise) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  {
    NewFile file(files, "out.hex", 1);
    EXPECT_EQ(file.temporaryPath(), ".out.hex.romsend-1");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".out.hex.romsend-1"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  {
    // A name left by a run that was killed is passed over.
    dir.write(".out.hex.romsend-1", "");
    NewFile file(files, "out.hex", 1);
    EXPECT_EQ(file.temporaryPath(), ".out.hex.romsend-2");
    EXPECT_TRUE(file.complete(":00000001FF\n", 1));
  }
  EXPECT_EQ(testing::readFile(dir.path() / "out.hex"), ":00000001FF\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".out.hex.romsend-2"));
  {
    // Something took the name meanwhile: it stays, and nothing else is left.
    NewFile file(files, "late.hex", 1);
    dir.write("late.hex", "theirs");
    EXPECT_FALSE(file.complete("ours", 1));
  }
  EXPECT_EQ(testing::readFile(dir.path() / "late.hex"), "theirs");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".late.hex.romsend-1"));
  try {
    NewFile file(files, "missing/out.hex", 7);
    ADD_FAILURE() << "created in a directory that does not exist";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::pathNotFound);
    EXPECT_EQ(error.place, 7);
  }
}

}  // namespace
}  // namespace romsend
