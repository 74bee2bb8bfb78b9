#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace romsend {

namespace {

constexpr char directorySeparator = '/';
// Names beginning with this are hidden and never match a search.
constexpr char hiddenMark = '.';
// Bytes fetched from the file per read(); the reader hands them out one by one.
constexpr std::size_t readChunk = 4096;

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" matches any run of characters, "?" any one; letters match regardless
// of case, as on the file system the tool was made for. The last "*" is the
// only one ever resumed, which keeps this linear in practice and never
// exponential.
bool matchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::optional<std::size_t> starAt;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt) {
      p = *starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  // stat, not lstat: a link to a regular file is as good as the file.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class Directory {
 public:
  explicit Directory(const std::string& path) : handle_(::opendir(path.c_str())) {}
  ~Directory() {
    if (handle_ != nullptr) ::closedir(handle_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool isOpen() const { return handle_ != nullptr; }
  // Next entry's name, or nullopt at the end.
  std::optional<std::string> next() {
    const dirent* entry = ::readdir(handle_);
    if (entry == nullptr) return std::nullopt;
    return std::string(entry->d_name);
  }

 private:
  DIR* handle_;
};

class FileReader final : public ByteReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  ~FileReader() override { ::close(fd_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  int peek() override {
    if (next_ == filled_ && !refill()) return endOfFile;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  int get() override {
    const int byte = peek();
    if (byte != endOfFile) ++next_;
    return byte;
  }
  bool failed() const override { return failed_; }

 private:
  bool refill() {
    if (ended_ || failed_) return false;
    for (;;) {
      const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
      if (count > 0) {
        next_ = 0;
        filled_ = static_cast<std::size_t>(count);
        return true;
      }
      if (count == 0) {
        ended_ = true;
        return false;
      }
      if (errno != EINTR) {
        failed_ = true;
        return false;
      }
    }
  }

  int fd_;
  std::array<char, readChunk> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

SearchResult PosixFileSystem::findFirst(const std::string& spec) {
  const auto lastSeparator = spec.rfind(directorySeparator);
  const std::string directoryPart =
      lastSeparator == std::string::npos ? std::string{} : spec.substr(0, lastSeparator + 1);
  const std::string_view pattern = std::string_view(spec).substr(directoryPart.size());

  // Ends in the separator either way, so an entry's path is directory + name.
  const std::string directory = resolve(directoryPart.empty() ? std::string("./") : directoryPart);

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
    if (!exact && !matchesPattern(pattern, *name)) continue;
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
  const int fd = ::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return OpenStatus::notFound;
    if (errno == EACCES) return OpenStatus::permissionDenied;
    return OpenStatus::failed;
  }
  auto file = std::make_unique<FileReader>(fd);
  // A directory opens read-only but holds no bytes to read.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return OpenStatus::failed;
  reader = std::move(file);
  return OpenStatus::ok;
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
