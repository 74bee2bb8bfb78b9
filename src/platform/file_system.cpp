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

LockStatus FileSystem::tryLock(const std::string&, std::unique_ptr<FileLock>& lock) {
  lock.reset();
  return LockStatus::failed;
}

CreateStatus FileSystem::replace(const std::string&, std::string_view) {
  return CreateStatus::failed;
}

CreateStatus FileSystem::append(const std::string&, std::string_view) {
  return CreateStatus::failed;
}

}  // namespace romsend
