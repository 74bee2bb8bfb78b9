#pragma once
// A directory opened for reading its entries' names, closed on every path.

#include <dirent.h>

#include <optional>
#include <string>

namespace romsend {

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

}  // namespace romsend
