// The file search and the file reader by the system's own rules: its
// wildcards, its case rules beyond ASCII, its folders and drives, what it
// hides, and names in UTF-8.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_system.h"
#include "platform/windows/wide_text.h"
#include "run/console.h"
#include "run/run_error.h"
#include "settings/command_line.h"
#include "test_support.h"

namespace romsend {
namespace {

using testing::TempDir;

const std::string greeting =
    "Gr\xc3\xbc\xc3\x9f"
    "e.hex";  // Grüße.hex

class WindowsFileSystem : public ::testing::Test {
 protected:
  WindowsFileSystem() : files_(dir_.path().string()) {
    for (const std::string& name :
         {std::string("MYFILE.HEX"), std::string("blink.hex"), std::string("data.HEX"),
          std::string("notes.txt"), std::string("sub/Other.hex"), std::string("AAA.hex"),
          greeting}) {
      write(name, ":00000001FF\n");
    }
    // What must never match, though its name would be the first.
    CreateDirectoryW((dir_.path() / "AA.hex").wstring().c_str(), nullptr);
    SetFileAttributesW((dir_.path() / "AAA.hex").wstring().c_str(), FILE_ATTRIBUTE_HIDDEN);
  }

  void write(const std::string& utf8Name, const std::string& content) {
    const std::wstring name = wideFromUtf8(utf8Name);
    const std::filesystem::path full = dir_.path() / std::filesystem::path(name);
    std::filesystem::create_directories(full.parent_path());
    const HANDLE file = CreateFileW(full.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8Name;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
  }

  TempDir dir_;
  SystemFileSystem files_;
};

TEST_F(WindowsFileSystem, FindsByTheSystemsWildcardsAndCaseRules) {
  struct Case {
    std::string searchName;
    SearchStatus status;
    std::string bareName;
  };
  const Case cases[] = {
      {"myfile.hex", SearchStatus::found, "MYFILE.HEX"},
      {"MyFile.Hex", SearchStatus::found, "MYFILE.HEX"},
      {"b?ink.hex", SearchStatus::found, "blink.hex"},
      // The lowest name in byte order of all that match; the folder and the
      // hidden file do not match at all.
      {"*.hex", SearchStatus::found, greeting},
      {"*.txt", SearchStatus::found, "notes.txt"},
      {"d*", SearchStatus::found, "data.HEX"},
      // Letters beyond ASCII fold as the system folds them.
      {"GR\xc3\x9c\xc3\x9f"
       "E.HEX",
       SearchStatus::found, greeting},
      {"sub\\*.hex", SearchStatus::found, "Other.hex"},
      {"sub/other.HEX", SearchStatus::found, "Other.hex"},
      {".\\sub\\..\\blink.hex", SearchStatus::found, "blink.hex"},
      {"nosuch.hex", SearchStatus::noMatch, ""},
      {"AA.hex", SearchStatus::noMatch, ""},
      {"AAA.hex", SearchStatus::noMatch, ""},
      // Device names stand in every folder; they are no files.
      {"com2.hex", SearchStatus::noMatch, ""},
      {"nul", SearchStatus::noMatch, ""},
      {"nosuch\\x.hex", SearchStatus::pathNotFound, ""},
      {"notes.txt\\x.hex", SearchStatus::pathNotFound, ""},
  };
  for (const Case& c : cases) {
    const SearchResult result = files_.findFirst(c.searchName);
    EXPECT_EQ(result.status, c.status) << c.searchName;
    EXPECT_EQ(result.bareName, c.bareName) << c.searchName;
  }
}

TEST_F(WindowsFileSystem, AFullNameIsFoundFromAnyWorkingDirectory) {
  SystemFileSystem elsewhere((dir_.path() / "sub").string());
  const std::string full = (dir_.path() / "blink.hex").string();
  ASSERT_EQ(full[1], ':');  // a drive
  const SearchResult result = elsewhere.findFirst(full);
  EXPECT_EQ(result.status, SearchStatus::found);
  EXPECT_EQ(result.bareName, "blink.hex");
}

TEST_F(WindowsFileSystem, ReadsOnlyFilesOnADisk) {
  std::unique_ptr<ByteReader> reader;
  ASSERT_EQ(files_.openForReading(greeting, reader), OpenStatus::ok);
  std::string content;
  for (int byte = reader->get(); byte != ByteReader::endOfFile; byte = reader->get()) {
    content.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(content, ":00000001FF\n");
  EXPECT_FALSE(reader->failed());

  EXPECT_EQ(files_.openForReading("nosuch.hex", reader), OpenStatus::notFound);
  EXPECT_EQ(files_.openForReading("nosuch\\x.hex", reader), OpenStatus::notFound);
  EXPECT_EQ(files_.openForReading("sub", reader), OpenStatus::failed);
  // A device opens as a file would, and reading it would never end.
  EXPECT_EQ(files_.openForReading("NUL", reader), OpenStatus::failed);
  EXPECT_EQ(reader, nullptr);
}

TEST_F(WindowsFileSystem, TheCommandLineKeepsTheFoldersAsTyped) {
  testing::CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  const std::string full = (dir_.path() / "blink").string();
  struct Case {
    std::string tail;
    std::string hexFileName;
    std::string hexFilePath;
  };
  const Case cases[] = {
      {"sub\\other at 57600 baud", "Other.hex", "sub\\Other.hex"},
      {"sub/OTHER.HEX", "Other.hex", "sub/Other.hex"},
      {".\\myfile.hex", "MYFILE.HEX", ".\\MYFILE.HEX"},
      {full, "blink.hex", full + ".hex"},
  };
  for (const Case& c : cases) {
    try {
      const Settings settings =
          interpretCommandLine(testing::argumentsOf(c.tail), files_, console);
      EXPECT_EQ(settings.hexFileName, c.hexFileName) << c.tail;
      EXPECT_EQ(settings.hexFilePath, c.hexFilePath) << c.tail;
    } catch (const RunEnd&) {
      ADD_FAILURE() << c.tail << ": " << out.text();
    }
  }
}

}  // namespace
}  // namespace romsend
