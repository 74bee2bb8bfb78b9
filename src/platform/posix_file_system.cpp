#include "platform/file_system.h"

namespace romsend {
// Placeholder until the POSIX file system lands.
PosixFileSystem::PosixFileSystem(std::string workingDirectory)
    : workingDirectory_(std::move(workingDirectory)) {}
SearchResult PosixFileSystem::findFirst(const std::string&) { return {}; }
OpenStatus PosixFileSystem::openForReading(const std::string&, std::unique_ptr<ByteReader>&) {
  return OpenStatus::notFound;
}
std::string PosixFileSystem::resolve(const std::string& path) const { return path; }
}  // namespace romsend
