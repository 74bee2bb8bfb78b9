#pragma once
// A run set up as the run sequence leaves it before the integrity pass: the
// HEX file open at its start in a directory of the test's own.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hexfile/integrity_pass.h"
#include "run/run.h"
#include "test_support.h"

namespace romsend::testing {

inline constexpr Place testPlace = 399;
inline const std::string passHeader = "Integrity checking .HEX file...\n";

// The real file system in a directory of the test's own, keeping the paths
// it was asked to open.
class RecordingFileSystem final : public FileSystem {
 public:
  explicit RecordingFileSystem(std::string directory) : inner_(std::move(directory)) {}
  SearchResult findFirst(const std::string& searchName) override { return inner_.findFirst(searchName); }
  OpenStatus openForReading(const std::string& path, std::unique_ptr<ByteReader>& reader) override {
    opened.push_back(path);
    return inner_.openForReading(path, reader);
  }

  std::vector<std::string> opened;

 private:
  PosixFileSystem inner_;
};

// One run, set up as the run sequence leaves it: the HEX file open at its
// start. The serial port stays closed; nothing is sent during the pass.
class IntegrityPassTest : public ::testing::Test {
 protected:
  // Runs the pass over `content`; the exit status when it ended the run.
  std::optional<int> pass(const std::string& content) {
    dir.write("test.hex", content);
    run.settings.hexFilePath = "test.hex";
    openHexFile(run, testPlace);
    try {
      integrityPass(run);
    } catch (const RunEnd& end) {
      return end.exitStatus;
    }
    return std::nullopt;
  }

  std::set<int> markedPages() const {
    std::set<int> pages;
    for (int p = 0; p < PageMap::pages; ++p) {
      if (run.pageMap.entry[static_cast<std::size_t>(p)] != 0) pages.insert(p);
    }
    return pages;
  }

  TempDir dir;
  CapturedConsole console;
  NoBreak noBreak;
  RecordingFileSystem files{dir.path().string()};
  VirtualClock clock;
  AbsentSerialDevice serial;
  RunEnvironment environment{console, noBreak, files, clock, serial};
  romsend::Run run{environment};
};

}  // namespace romsend::testing
