#include "platform/posix/device_users.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace romsend {

namespace {

namespace fs = std::filesystem;

// A look at every open file of every process is cheap on a desktop (a few
// thousand links); on a machine with far more, the search gives up rather
// than hold the user up.
constexpr long mostLinksLookedAt = 200'000;
// The group of the superuser: nobody is told to join it.
constexpr gid_t superuserGroup = 0;
constexpr std::size_t groupBufferSize = 16 * 1024;

bool isProcessNumber(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string processName(const fs::path& process) {
  std::ifstream comm(process / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::string deviceHolder(const std::string& devicePath, const std::string& procRoot) {
  std::error_code error;
  const fs::path device = fs::canonical(devicePath, error);
  if (error) return {};
  const std::string self = std::to_string(getpid());
  long looked = 0;
  fs::directory_iterator processes(procRoot, error);
  if (error) return {};
  for (const fs::directory_entry& process : processes) {
    const std::string number = process.path().filename().string();
    if (!isProcessNumber(number) || number == self) continue;
    std::error_code closed;
    // A process of another user, or one that has just ended: passed over.
    fs::directory_iterator files(process.path() / "fd", closed);
    if (closed) continue;
    for (const fs::directory_entry& file : files) {
      if (++looked > mostLinksLookedAt) return {};
      std::error_code gone;
      const fs::path target = fs::read_symlink(file.path(), gone);
      if (gone || target != device) continue;
      const std::string name = processName(process.path());
      return (name.empty() ? std::string("a program") : name) + " (process " + number + ")";
    }
  }
  return {};
}

std::string deviceGroup(const std::string& devicePath) {
  struct stat status {};
  if (::stat(devicePath.c_str(), &status) != 0 || status.st_gid == superuserGroup) return {};
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(groupBufferSize);
  if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return {};
  }
  return found->gr_name;
}

}  // namespace romsend
