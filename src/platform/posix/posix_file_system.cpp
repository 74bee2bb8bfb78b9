#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/chunked_reader.h"
#include "platform/file_system.h"
#include "platform/name_pattern.h"
#include "platform/posix/directory.h"
#include "platform/system_names.h"

namespace romsend {

namespace {

constexpr char directorySeparator = '/';
// Names beginning with this are hidden and never match a search.
constexpr char hiddenMark = '.';

bool isRegularFile(const std::string& path) {
  struct stat info {};
  // stat, not lstat: a link to a regular file is as good as the file.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class FileReader final : public ChunkedReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  ~FileReader() override { ::close(fd_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::optional<std::uint64_t> size() const override { return size_; }
  void setSize(std::uint64_t size) { size_ = size; }

 private:
  ChunkRead readChunk(char* into, std::size_t most, std::size_t& count) override {
    for (;;) {
      const ssize_t got = ::read(fd_, into, most);
      if (got > 0) {
        count = static_cast<std::size_t>(got);
        return ChunkRead::bytes;
      }
      if (got == 0) return ChunkRead::end;
      if (errno != EINTR) return ChunkRead::failure;
    }
  }

  int fd_;
  std::optional<std::uint64_t> size_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

class FileWriter final : public ByteWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  ~FileWriter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool write(std::string_view bytes) override {
    if (fd_ < 0) return bytes.empty();
    return writeAll(fd_, bytes);
  }
  bool finish() override {
    if (fd_ < 0) return false;
    // The file gets its name only once its bytes are on the disk: a crash
    // must not leave a named file that is cut short.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
  }

 private:
  int fd_;
};

CreateStatus createStatusOf(int error) {
  switch (error) {
    case EEXIST:
      return CreateStatus::exists;
    case ENOENT:
    case ENOTDIR:
      return CreateStatus::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return CreateStatus::permissionDenied;
    default:
      return CreateStatus::failed;
  }
}

// Read and write for everybody, less what the user's umask takes away, as
// any new file of the user's.
constexpr mode_t newFileMode = 0666;

// What replace() writes first, beside the file.
constexpr std::string_view replacementMark = ".romsend-new";

LockStatus lockStatusOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return LockStatus::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return LockStatus::permissionDenied;
    default:
      return LockStatus::failed;
  }
}

// flock(), not fcntl(): its lock belongs to the open file, so that two
// boards of one process shut each other out as two processes do.
class DescriptorLock final : public FileLock {
 public:
  explicit DescriptorLock(int fd) : fd_(fd) {}
  ~DescriptorLock() override { ::close(fd_); }  // which lets the lock go
  DescriptorLock(const DescriptorLock&) = delete;
  DescriptorLock& operator=(const DescriptorLock&) = delete;

 private:
  int fd_;
};

// A rename is on the disk only once its folder is.
bool syncFolderOf(const std::string& path) {
  const auto slash = path.rfind(directorySeparator);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

PosixFileSystem::SearchPlace PosixFileSystem::searchPlace(const std::string& searchName) const {
  const auto lastSeparator = searchName.rfind(directorySeparator);
  const std::string directoryPart =
      lastSeparator == std::string::npos ? std::string{} : searchName.substr(0, lastSeparator + 1);
  // Ends in the separator either way, so an entry's path is directory + name.
  return {resolve(directoryPart.empty() ? std::string("./") : directoryPart),
          searchName.substr(directoryPart.size())};
}

std::vector<std::string> PosixFileSystem::findAll(const std::string& searchName, std::size_t most) {
  const auto [directory, pattern] = searchPlace(searchName);
  std::vector<std::string> names;
  Directory entries(directory);
  if (!entries.isOpen()) return names;
  while (auto name = entries.next()) {
    if (name->empty() || name->front() == hiddenMark) continue;
    if (!matchesNamePattern(pattern, *name) || !isRegularFile(directory + *name)) continue;
    names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  if (names.size() > most) names.resize(most);
  return names;
}

SearchResult PosixFileSystem::findFirst(const std::string& searchName) {
  const auto [directory, pattern] = searchPlace(searchName);
  Directory entries(directory);
  if (!entries.isOpen()) {
    if (errno == EACCES || errno == EPERM) return {SearchStatus::permissionDenied, {}};
    return {SearchStatus::pathNotFound, {}};
  }

  // readdir's order differs from one machine to the next; the lowest name in
  // byte order stands in for "the first one the directory holds".
  std::optional<std::string> first;
  while (auto name = entries.next()) {
    if (name->empty() || name->front() == hiddenMark) continue;
    const bool exact = *name == pattern;
    if (!exact && (first && *name >= *first)) continue;
    if (!exact && !matchesNamePattern(pattern, *name)) continue;
    if (!isRegularFile(directory + *name)) continue;
    if (exact) return {SearchStatus::found, *name};
    first = std::move(*name);
  }
  if (!first) return {SearchStatus::noMatch, {}};
  return {SearchStatus::found, *first};
}

OpenStatus PosixFileSystem::openForReading(const std::string& path,
                                           std::unique_ptr<ByteReader>& reader) {
  reader.reset();
  // Without blocking: a name swapped for a FIFO between the search and the
  // open would otherwise wait in open() for a writer that never comes.
  // Reading a regular file never blocks, so the flag changes nothing else.
  const int fd = ::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return OpenStatus::notFound;
    if (errno == EACCES) return OpenStatus::permissionDenied;
    return OpenStatus::failed;
  }
  auto file = std::make_unique<FileReader>(fd);
  // What was opened, not what the search saw: a directory, a FIFO or a
  // device such as /dev/zero, which never ends, is no HEX file.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return OpenStatus::failed;
  file->setSize(static_cast<std::uint64_t>(info.st_size));
  reader = std::move(file);
  return OpenStatus::ok;
}

bool PosixFileSystem::exists(const std::string& path) {
  struct stat info {};
  // lstat: a dangling link has the name too.
  return ::lstat(resolve(path).c_str(), &info) == 0;
}

CreateStatus PosixFileSystem::createNew(const std::string& path,
                                        std::unique_ptr<ByteWriter>& writer) {
  writer.reset();
  const int fd =
      ::open(resolve(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
  if (fd < 0) return createStatusOf(errno);
  writer = std::make_unique<FileWriter>(fd);
  return CreateStatus::ok;
}

CreateStatus PosixFileSystem::renameNew(const std::string& from, const std::string& to) {
  const std::string source = resolve(from);
  const std::string target = resolve(to);
  // A second name that the system refuses to give over an existing one,
  // then the first name dropped: rename() alone would replace a file that
  // appeared in the meantime.
  if (::link(source.c_str(), target.c_str()) == 0) {
    ::unlink(source.c_str());
    return CreateStatus::ok;
  }
  if (errno == EEXIST) return CreateStatus::exists;
  // File systems without links (FAT on a memory stick): look, then rename.
  if (exists(to)) return CreateStatus::exists;
  if (::rename(source.c_str(), target.c_str()) == 0) return CreateStatus::ok;
  return createStatusOf(errno);
}

void PosixFileSystem::remove(const std::string& path) { ::unlink(resolve(path).c_str()); }

LockStatus PosixFileSystem::tryLock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  lock.reset();
  const int fd = ::open(resolve(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, newFileMode);
  if (fd < 0) return lockStatusOf(errno);
  auto held = std::make_unique<DescriptorLock>(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockStatus::busy : LockStatus::failed;
  }
  lock = std::move(held);
  return LockStatus::locked;
}

CreateStatus PosixFileSystem::replace(const std::string& path, std::string_view text) {
  const std::string target = resolve(path);
  const std::string replacement = hiddenBeside(target, replacementMark);
  // Left behind by a writer that was killed, it is ours to overwrite: the
  // caller keeps other writers out.
  const int fd =
      ::open(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, newFileMode);
  if (fd < 0) return createStatusOf(errno);
  FileWriter file(fd);
  const bool written = file.write(text);
  const bool finished = file.finish();
  if (!written || !finished) {
    ::unlink(replacement.c_str());
    return CreateStatus::failed;
  }
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    const CreateStatus status = createStatusOf(errno);
    ::unlink(replacement.c_str());
    return status;
  }
  return syncFolderOf(target) ? CreateStatus::ok : CreateStatus::failed;
}

CreateStatus PosixFileSystem::append(const std::string& path, std::string_view text) {
  const int fd =
      ::open(resolve(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, newFileMode);
  if (fd < 0) return createStatusOf(errno);
  const DescriptorLock closing(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return CreateStatus::failed;
  }
  return writeAll(fd, text) ? CreateStatus::ok : CreateStatus::failed;
}

std::string PosixFileSystem::resolve(const std::string& path) const {
  if (workingDirectory_.empty() || (!path.empty() && path.front() == directorySeparator)) {
    return path;
  }
  if (path.empty()) return workingDirectory_;
  std::string full = workingDirectory_;
  if (full.back() != directorySeparator) full += directorySeparator;
  return full + path;
}

}  // namespace romsend
