#pragma once
// The file system as the program sees it: the directory search that finds the
// HEX file, and sequential reading with one byte of look-ahead.

#include <memory>
#include <string>
#include <utility>

namespace romsend {

// A file opened for sequential reading, one byte of look-ahead.
class ByteReader {
 public:
  static constexpr int endOfFile = -1;
  virtual ~ByteReader() = default;
  // The next byte (0..255) without consuming it, or endOfFile.
  virtual int peek() = 0;
  // Consumes and returns the next byte, or endOfFile.
  virtual int get() = 0;
  // True once a read failed for another reason than the end of the file;
  // peek() and get() then report endOfFile.
  virtual bool failed() const = 0;
};

enum class SearchStatus {
  found,
  noMatch,
  pathNotFound,      // a directory of the name does not exist
  permissionDenied,  // the directory cannot be read
};

struct SearchResult {
  SearchStatus status = SearchStatus::noMatch;
  std::string bareName;  // the entry's own spelling, without directory
};

enum class OpenStatus { ok, notFound, permissionDenied, failed };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // First ordinary file matching `spec`: a directory part (up to and
  // including the last directory separator: "/"; on Windows also "\" and
  // the drive's ":") and a name that may hold "*" and "?".
  virtual SearchResult findFirst(const std::string& spec) = 0;
  virtual OpenStatus openForReading(const std::string& path,
                                    std::unique_ptr<ByteReader>& reader) = 0;
};

// The real file system, by the rules of the system the program was built
// for (POSIX or Windows; the build chooses). Relative names are taken
// relative to `workingDirectory` (empty: the process's current directory),
// so tests can work in a directory of their own.
class SystemFileSystem final : public FileSystem {
 public:
  explicit SystemFileSystem(std::string workingDirectory = {})
      : workingDirectory_(std::move(workingDirectory)) {}
  SearchResult findFirst(const std::string& spec) override;
  OpenStatus openForReading(const std::string& path, std::unique_ptr<ByteReader>& reader) override;

 private:
  std::string resolve(const std::string& path) const;
  std::string workingDirectory_;
};

// Its name from the days of one system, kept for the code that uses it.
using PosixFileSystem = SystemFileSystem;

}  // namespace romsend
