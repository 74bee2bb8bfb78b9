#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_byte_reader.h"
#include "platform/name_pattern.h"

// The page's files, held by the page (romsend_web.js): the HEX file the user
// chose, and the files a run writes, which the page then offers as
// downloads. One folder, no hidden names.
EM_JS(int, romsend_file_count, (), { return romsendWeb.files.size; });
EM_JS(char*, romsend_file_name, (int index),
      { return romsendWeb.newText(Array.from(romsendWeb.files.keys())[index]); });
EM_JS(int, romsend_file_size, (const char* name, std::size_t length), {
  const bytes = romsendWeb.files.get(UTF8ToString(name, length));
  return bytes === undefined ? -1 : bytes.length;
});
EM_JS(void, romsend_file_read, (const char* name, std::size_t length, char* into),
      { HEAPU8.set(romsendWeb.files.get(UTF8ToString(name, length)), into); });
EM_JS(void, romsend_file_store,
      (const char* name, std::size_t length, const char* bytes, std::size_t size),
      { romsendWeb.files.set(UTF8ToString(name, length), HEAPU8.slice(bytes, bytes + size)); });
EM_JS(void, romsend_file_rename,
      (const char* from, std::size_t fromLength, const char* to, std::size_t toLength), {
        const files = romsendWeb.files;
        const name = UTF8ToString(from, fromLength);
        files.set(UTF8ToString(to, toLength), files.get(name));
        files.delete(name);
      });
EM_JS(void, romsend_file_remove, (const char* name, std::size_t length),
      { romsendWeb.files.delete(UTF8ToString(name, length)); });

namespace romsend {

namespace {

// The one folder, however it is written.
constexpr std::string_view currentFolder = "./";
constexpr char directorySeparator = '/';

// The name within the one folder, or nothing for a name in another folder.
std::optional<std::string> plainName(const std::string& path) {
  std::string_view name(path);
  if (name.starts_with(currentFolder)) name.remove_prefix(currentFolder.size());
  if (name.find(directorySeparator) != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

std::vector<std::string> allNames() {
  std::vector<std::string> names;
  const int count = romsend_file_count();
  for (int i = 0; i < count; ++i) {
    const std::unique_ptr<char, decltype(&std::free)> name(romsend_file_name(i), &std::free);
    names.emplace_back(name.get());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool stored(const std::string& name) { return romsend_file_size(name.data(), name.size()) >= 0; }

// Collected in memory and handed to the page whole when finished.
class PageFileWriter final : public ByteWriter {
 public:
  explicit PageFileWriter(std::string name) : name_(std::move(name)) {}
  bool write(std::string_view bytes) override {
    bytes_ += bytes;
    return true;
  }
  bool finish() override {
    romsend_file_store(name_.data(), name_.size(), bytes_.data(), bytes_.size());
    return true;
  }

 private:
  std::string name_;
  std::string bytes_;
};

}  // namespace

std::vector<std::string> SystemFileSystem::findAll(const std::string& searchName, std::size_t most) {
  std::vector<std::string> names;
  const auto pattern = plainName(searchName);
  if (!pattern) return names;
  for (std::string& name : allNames()) {
    if (names.size() < most && matchesNamePattern(*pattern, name)) names.push_back(std::move(name));
  }
  return names;
}

SearchResult SystemFileSystem::findFirst(const std::string& searchName) {
  const auto pattern = plainName(searchName);
  if (!pattern) return {SearchStatus::pathNotFound, {}};
  // As on the other systems: the name spelt exactly as searched, else the
  // lowest in byte order that matches.
  if (stored(*pattern)) return {SearchStatus::found, *pattern};
  const std::vector<std::string> matches = findAll(searchName, 1);
  if (matches.empty()) return {SearchStatus::noMatch, {}};
  return {SearchStatus::found, matches.front()};
}

OpenStatus SystemFileSystem::openForReading(const std::string& path,
                                            std::unique_ptr<ByteReader>& reader) {
  reader.reset();
  const auto name = plainName(path);
  if (!name) return OpenStatus::notFound;
  const int size = romsend_file_size(name->data(), name->size());
  if (size < 0) return OpenStatus::notFound;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  romsend_file_read(name->data(), name->size(), bytes.data());
  reader = std::make_unique<MemoryByteReader>(std::move(bytes));
  return OpenStatus::ok;
}

bool SystemFileSystem::exists(const std::string& path) {
  const auto name = plainName(path);
  return name && stored(*name);
}

CreateStatus SystemFileSystem::createNew(const std::string& path,
                                         std::unique_ptr<ByteWriter>& writer) {
  writer.reset();
  const auto name = plainName(path);
  if (!name) return CreateStatus::pathNotFound;
  if (stored(*name)) return CreateStatus::exists;
  // The name is taken at once, as a new file on a disk takes it.
  romsend_file_store(name->data(), name->size(), nullptr, 0);
  writer = std::make_unique<PageFileWriter>(*name);
  return CreateStatus::ok;
}

CreateStatus SystemFileSystem::renameNew(const std::string& from, const std::string& to) {
  const auto source = plainName(from);
  const auto target = plainName(to);
  if (!source || !target) return CreateStatus::pathNotFound;
  if (stored(*target)) return CreateStatus::exists;
  romsend_file_rename(source->data(), source->size(), target->data(), target->size());
  return CreateStatus::ok;
}

void SystemFileSystem::remove(const std::string& path) {
  if (const auto name = plainName(path)) romsend_file_remove(name->data(), name->size());
}

namespace {

// One run at a time has the page's files: nobody else can hold a lock.
class PageFileLock final : public FileLock {};

std::string storedText(const std::string& name) {
  const int size = romsend_file_size(name.data(), name.size());
  std::string bytes(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
  if (size > 0) romsend_file_read(name.data(), name.size(), bytes.data());
  return bytes;
}

}  // namespace

LockStatus SystemFileSystem::tryLock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  lock.reset();
  const auto name = plainName(path);
  if (!name) return LockStatus::pathNotFound;
  if (!stored(*name)) romsend_file_store(name->data(), name->size(), nullptr, 0);
  lock = std::make_unique<PageFileLock>();
  return LockStatus::locked;
}

// The page's files change in one step each: a replacement is one store.
CreateStatus SystemFileSystem::replace(const std::string& path, std::string_view text) {
  const auto name = plainName(path);
  if (!name) return CreateStatus::pathNotFound;
  romsend_file_store(name->data(), name->size(), text.data(), text.size());
  return CreateStatus::ok;
}

CreateStatus SystemFileSystem::append(const std::string& path, std::string_view text) {
  const auto name = plainName(path);
  if (!name) return CreateStatus::pathNotFound;
  const std::string bytes = storedText(*name) + std::string(text);
  romsend_file_store(name->data(), name->size(), bytes.data(), bytes.size());
  return CreateStatus::ok;
}

}  // namespace romsend
