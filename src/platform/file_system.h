#pragma once
// The file system as the program sees it: the directory search that finds the
// HEX file, sequential reading with one byte of look-ahead, the few
// operations that write a new file without ever replacing one, and those
// that several runs at once share a file by: a lock, a replacement in one
// step, and lines appended whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // The file's size as the system told it when it was opened; nullopt
  // where it cannot tell.
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// A new file being written.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // False when the bytes could not all be written (a full disk).
  virtual bool write(std::string_view bytes) = 0;
  // Puts the bytes on the disk and closes the file; false when that failed.
  virtual bool finish() = 0;
};

// An exclusive lock of a file, held until the object is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class LockStatus {
  locked,
  busy,              // somebody else holds it
  pathNotFound,      // a directory of the name does not exist
  permissionDenied,  // the file may not be opened or created
  failed,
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

enum class CreateStatus {
  ok,
  exists,            // something already has the name: it is left alone
  pathNotFound,      // a directory of the name does not exist
  permissionDenied,  // the directory may not be written
  failed,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // First ordinary file matching `searchName`: a directory part (up to and
  // including the last directory separator: "/"; on Windows also "\" and
  // the drive's ":") and a name that may hold "*" and "?".
  virtual SearchResult findFirst(const std::string& searchName) = 0;
  // The bare names of the ordinary files matching `searchName` as findFirst
  // matches them, in byte-wise order, at most `most`; none where the folder
  // cannot be read or the system cannot list it.
  virtual std::vector<std::string> findAll(const std::string& searchName, std::size_t most) {
    static_cast<void>(searchName);
    static_cast<void>(most);
    return {};
  }
  virtual OpenStatus openForReading(const std::string& path,
                                    std::unique_ptr<ByteReader>& reader) = 0;

  // Writing. A file system that only reads (the fuzzer's, a test's) keeps
  // these: it has nothing at any name and can create nothing.
  // Whether anything (a file, a directory, a link) has the name.
  virtual bool exists(const std::string& path);
  // A new, empty file; never one that exists already.
  virtual CreateStatus createNew(const std::string& path, std::unique_ptr<ByteWriter>& writer);
  // Gives the file `from` the name `to`, never replacing whatever has it.
  virtual CreateStatus renameNew(const std::string& from, const std::string& to);
  virtual void remove(const std::string& path);

  // Sharing a file with other runs.
  // An exclusive lock of `path`, a file created empty where it is missing and
  // never written or removed: while `lock` holds it, nobody else (another
  // process, or another lock of this one) can take it. busy at once when
  // somebody holds it: it never waits.
  virtual LockStatus tryLock(const std::string& path, std::unique_ptr<FileLock>& lock);
  // `text` in place of whatever `path` holds (or nothing), in one step: a new
  // file beside it is written and put on the disk, then given the name over
  // the old one, and that too is put on the disk, so that after a crash or a
  // power cut `path` holds the old text whole or the new one whole. For one
  // writer at a time: the caller keeps the others out (with a lock).
  virtual CreateStatus replace(const std::string& path, std::string_view text);
  // `text` added at the end of `path` (created where it is missing, never
  // truncated) in one write, under an exclusive lock of the file that waits
  // for other writers, so that the lines of several never mix.
  virtual CreateStatus append(const std::string& path, std::string_view text);
};

// The real file system, by the rules of the system the program was built
// for (POSIX or Windows; the build chooses). Relative names are taken
// relative to `workingDirectory` (empty: the process's current directory),
// so tests can work in a directory of their own.
class SystemFileSystem final : public FileSystem {
 public:
  explicit SystemFileSystem(std::string workingDirectory = {})
      : workingDirectory_(std::move(workingDirectory)) {}
  SearchResult findFirst(const std::string& searchName) override;
  std::vector<std::string> findAll(const std::string& searchName, std::size_t most) override;
  OpenStatus openForReading(const std::string& path, std::unique_ptr<ByteReader>& reader) override;
  bool exists(const std::string& path) override;
  CreateStatus createNew(const std::string& path, std::unique_ptr<ByteWriter>& writer) override;
  CreateStatus renameNew(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  LockStatus tryLock(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  CreateStatus replace(const std::string& path, std::string_view text) override;
  CreateStatus append(const std::string& path, std::string_view text) override;

 private:
  // The folder to look in, resolved, and the pattern of the names there.
  struct SearchPlace {
    std::string directory;
    std::string pattern;
  };
  SearchPlace searchPlace(const std::string& searchName) const;
  std::string resolve(const std::string& path) const;
  std::string workingDirectory_;
};

// Its name from the days of one system, kept for the code that uses it.
using PosixFileSystem = SystemFileSystem;

}  // namespace romsend
