#include "platform/file_system.h"

namespace romsend {

bool FileSystem::exists(const std::string&) { return false; }

CreateStatus FileSystem::createNew(const std::string&, std::unique_ptr<ByteWriter>& writer) {
  writer.reset();
  return CreateStatus::failed;
}

CreateStatus FileSystem::renameNew(const std::string&, const std::string&) {
  return CreateStatus::failed;
}

void FileSystem::remove(const std::string&) {}

}  // namespace romsend
