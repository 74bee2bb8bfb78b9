#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/chunked_reader.h"
#include "platform/file_system.h"
#include "platform/system_names.h"
#include "platform/windows/wide_text.h"

namespace romsend {

namespace {

constexpr char directorySeparator = '\\';
// Entries that a search never finds: folders, and what the system hides, as
// the search for ordinary files on the PC never listed hidden or system
// files.
constexpr DWORD neverMatches = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
// The system's device names, reported as an entry of every folder: a search
// for "com2.hex" finds the port COM2, which is no HEX file.
constexpr std::array<std::wstring_view, 4> deviceNames = {L"CON", L"PRN", L"AUX", L"NUL"};
constexpr std::array<std::wstring_view, 2> numberedDevices = {L"COM", L"LPT"};

// "C:...", "\..." and "/..." (the current drive's root, or a share) are not
// relative to any working directory.
bool isAnchored(std::string_view path) {
  if (!path.empty() && (path.front() == '\\' || path.front() == '/')) return true;
  return path.size() >= 2 && path[1] == ':';
}

bool isDeviceName(std::wstring_view name) {
  std::wstring upper(name);
  for (wchar_t& c : upper) c = upperLetter(c);
  if (std::find(deviceNames.begin(), deviceNames.end(), upper) != deviceNames.end()) return true;
  return upper.size() == 4 && upper[3] >= L'1' && upper[3] <= L'9' &&
         std::find(numberedDevices.begin(), numberedDevices.end(),
                   std::wstring_view(upper).substr(0, 3)) != numberedDevices.end();
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class FileReader final : public ChunkedReader {
 public:
  explicit FileReader(HANDLE file) : file_(file) {}
  ~FileReader() override { CloseHandle(file_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::optional<std::uint64_t> size() const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  ChunkRead readChunk(char* into, std::size_t most, std::size_t& count) override {
    DWORD got = 0;
    if (!ReadFile(file_, into, static_cast<DWORD>(most), &got, nullptr)) return ChunkRead::failure;
    if (got == 0) return ChunkRead::end;
    count = got;
    return ChunkRead::bytes;
  }

  HANDLE file_;
};

// At most this much a call: WriteFile takes a DWORD count.
constexpr std::size_t writeChunk = 1 << 20;

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), writeChunk));
    if (!WriteFile(file, bytes.data(), ask, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

class FileWriter final : public ByteWriter {
 public:
  explicit FileWriter(HANDLE file) : file_(file) {}
  ~FileWriter() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool write(std::string_view bytes) override { return writeAll(file_, bytes); }
  bool finish() override {
    const bool flushed = FlushFileBuffers(file_) != 0;
    const bool closed = CloseHandle(file_) != 0;
    file_ = INVALID_HANDLE_VALUE;
    return flushed && closed;
  }

 private:
  HANDLE file_;
};

CreateStatus createStatusOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return CreateStatus::exists;
    case ERROR_PATH_NOT_FOUND:
      return CreateStatus::pathNotFound;
    case ERROR_ACCESS_DENIED:
      return CreateStatus::permissionDenied;
    default:
      return CreateStatus::failed;
  }
}

// What replace() writes first, beside the file, plainly ours.
constexpr std::string_view replacementMark = ".romsend-new";

LockStatus lockStatusOf(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
      return LockStatus::pathNotFound;
    case ERROR_ACCESS_DENIED:
      return LockStatus::permissionDenied;
    default:
      return LockStatus::failed;
  }
}

// The whole file and anything it may grow to.
constexpr DWORD wholeFileLow = MAXDWORD;
constexpr DWORD wholeFileHigh = MAXDWORD;

// LockFileEx's lock belongs to the handle: two boards of one process shut
// each other out as two processes do.
class HandleLock final : public FileLock {
 public:
  explicit HandleLock(HANDLE file) : file_(file) {}
  // Let go before the handle closes: the system lets the lock of a closed
  // handle go only when it gets round to it.
  ~HandleLock() override {
    OVERLAPPED from{};
    UnlockFileEx(file_, 0, wholeFileLow, wholeFileHigh, &from);
    CloseHandle(file_);
  }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  HANDLE file_;
};

bool lockWhole(HANDLE file, DWORD flags) {
  OVERLAPPED from{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, wholeFileLow, wholeFileHigh,
                    &from) != 0;
}

}  // namespace

std::vector<std::string> SystemFileSystem::findAll(const std::string& searchName, std::size_t most) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const FindHandle search(FindFirstFileExW(wideFromUtf8(resolve(searchName)).c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, 0));
  if (search.get() == INVALID_HANDLE_VALUE) return names;
  do {
    if ((entry.dwFileAttributes & neverMatches) != 0 || isDeviceName(entry.cFileName)) continue;
    names.push_back(utf8FromWide(entry.cFileName));
  } while (FindNextFileW(search.get(), &entry));
  std::sort(names.begin(), names.end());
  if (names.size() > most) names.resize(most);
  return names;
}

SearchResult SystemFileSystem::findFirst(const std::string& searchName) {
  const std::string_view pattern = std::string_view(searchName).substr(folderPartLength(searchName));
  const std::string directoryPart = searchName.substr(0, searchName.size() - pattern.size());
  const std::wstring directory = wideFromUtf8(resolve(directoryPart.empty() ? "." : directoryPart));
  const auto withoutFolder = [&](SearchStatus whenFolder) {
    return SearchResult{isFolder(directory) ? whenFolder : SearchStatus::pathNotFound, {}};
  };
  if (pattern.empty()) return withoutFolder(SearchStatus::noMatch);

  // The system matches the name: its own wildcards, its own case rules.
  WIN32_FIND_DATAW entry;
  const FindHandle search(FindFirstFileExW(wideFromUtf8(resolve(searchName)).c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, 0));
  if (search.get() == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED:
        return {SearchStatus::permissionDenied, {}};
      case ERROR_PATH_NOT_FOUND:
        return {SearchStatus::pathNotFound, {}};
      default:
        // No match, or a name the system cannot search for: it depends on
        // the folder whether the name or the path is wrong.
        return withoutFolder(SearchStatus::noMatch);
    }
  }

  // The order of the entries is the file system's (FAT keeps them as made);
  // the lowest name in byte order stands in for "the first", as on POSIX,
  // and a name spelt exactly as searched wins.
  std::optional<std::string> first;
  do {
    if ((entry.dwFileAttributes & neverMatches) != 0 || isDeviceName(entry.cFileName)) continue;
    std::string name = utf8FromWide(entry.cFileName);
    if (name == pattern) return {SearchStatus::found, std::move(name)};
    if (!first || name < *first) first = std::move(name);
  } while (FindNextFileW(search.get(), &entry));
  if (!first) return {SearchStatus::noMatch, {}};
  return {SearchStatus::found, *first};
}

OpenStatus SystemFileSystem::openForReading(const std::string& path,
                                            std::unique_ptr<ByteReader>& reader) {
  reader.reset();
  const std::wstring name = wideFromUtf8(resolve(path));
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return OpenStatus::notFound;
      case ERROR_ACCESS_DENIED:
        // What the system also says for a folder.
        return isFolder(name) ? OpenStatus::failed : OpenStatus::permissionDenied;
      case ERROR_SHARING_VIOLATION:
        return OpenStatus::permissionDenied;  // another program holds it
      default:
        return OpenStatus::failed;
    }
  }
  auto opened = std::make_unique<FileReader>(file);
  // Only a file on a disk: a device name (CON, COM1, NUL) or a pipe opens
  // too, and reading it would wait for input or never end.
  if (GetFileType(file) != FILE_TYPE_DISK) return OpenStatus::failed;
  reader = std::move(opened);
  return OpenStatus::ok;
}

bool SystemFileSystem::exists(const std::string& path) {
  return GetFileAttributesW(wideFromUtf8(resolve(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

CreateStatus SystemFileSystem::createNew(const std::string& path,
                                         std::unique_ptr<ByteWriter>& writer) {
  writer.reset();
  // CREATE_NEW: never one that exists already.
  const HANDLE file = CreateFileW(wideFromUtf8(resolve(path)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return createStatusOf(GetLastError());
  writer = std::make_unique<FileWriter>(file);
  return CreateStatus::ok;
}

CreateStatus SystemFileSystem::renameNew(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses to replace a file.
  if (MoveFileExW(wideFromUtf8(resolve(from)).c_str(), wideFromUtf8(resolve(to)).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return CreateStatus::ok;
  }
  return createStatusOf(GetLastError());
}

void SystemFileSystem::remove(const std::string& path) {
  DeleteFileW(wideFromUtf8(resolve(path)).c_str());
}

LockStatus SystemFileSystem::tryLock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  lock.reset();
  const HANDLE file =
      CreateFileW(wideFromUtf8(resolve(path)).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lockStatusOf(GetLastError());
  auto held = std::make_unique<HandleLock>(file);
  if (!lockWhole(file, LOCKFILE_FAIL_IMMEDIATELY)) {
    return GetLastError() == ERROR_LOCK_VIOLATION ? LockStatus::busy : LockStatus::failed;
  }
  lock = std::move(held);
  return LockStatus::locked;
}

CreateStatus SystemFileSystem::replace(const std::string& path, std::string_view text) {
  const std::string target = resolve(path);
  const std::wstring replacement = wideFromUtf8(hiddenBeside(target, replacementMark));
  // Left behind by a writer that was killed, it is ours to overwrite: the
  // caller keeps other writers out.
  const HANDLE handle = CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return createStatusOf(GetLastError());
  FileWriter file(handle);
  const bool written = file.write(text);
  const bool finished = file.finish();  // closed before it can be deleted, failed or not
  if (!written || !finished) {
    DeleteFileW(replacement.c_str());
    return CreateStatus::failed;
  }
  // The name given over the old file, and on the disk before the call returns.
  if (!MoveFileExW(replacement.c_str(), wideFromUtf8(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const CreateStatus status = createStatusOf(GetLastError());
    DeleteFileW(replacement.c_str());
    return status;
  }
  return CreateStatus::ok;
}

CreateStatus SystemFileSystem::append(const std::string& path, std::string_view text) {
  // FILE_APPEND_DATA alone: every write goes to the end, whoever wrote last.
  const HANDLE file = CreateFileW(wideFromUtf8(resolve(path)).c_str(),
                                  FILE_APPEND_DATA | GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return createStatusOf(GetLastError());
  const HandleLock closing(file);
  if (!lockWhole(file, 0)) return CreateStatus::failed;
  return writeAll(file, text) ? CreateStatus::ok : CreateStatus::failed;
}

std::string SystemFileSystem::resolve(const std::string& path) const {
  if (workingDirectory_.empty() || isAnchored(path)) return path;
  if (path.empty()) return workingDirectory_;
  std::string full = workingDirectory_;
  if (!isDirectorySeparator(full.back())) full += directorySeparator;
  return full + path;
}

}  // namespace romsend
