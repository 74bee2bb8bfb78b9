#include "run/new_file.h"

#include <utility>

#include "platform/system_names.h"

namespace romsend {

namespace {

// ".backup.hex.romsend-1" beside "backup.hex": hidden, and plainly ours.
constexpr std::string_view temporaryMark = ".romsend-";
// Names left by runs that were killed are passed over, up to this many.
constexpr int temporaryNames = 100;

// Beside the file in its own folder, by the system's separators: "C:\x\y.hex"
// and "D:y.hex" have their folders too.
std::string temporaryName(const std::string& path, int number) {
  return hiddenBeside(path, std::string(temporaryMark) + std::to_string(number));
}

[[noreturn]] void raiseFor(CreateStatus status, const std::string& path, Place at) {
  switch (status) {
    case CreateStatus::pathNotFound:
      raise(err::pathNotFound, at, Subject::newFile, path);
    case CreateStatus::permissionDenied:
      raise(err::permissionDenied, at, Subject::newFile, path);
    default:
      raise(err::deviceIoError, at, Subject::newFile, path);
  }
}

}  // namespace

NewFile::NewFile(FileSystem& files, std::string path, Place at)
    : files_(files), path_(std::move(path)) {
  for (int number = 1; number <= temporaryNames; ++number) {
    const std::string name = temporaryName(path_, number);
    const CreateStatus status = files_.createNew(name, writer_);
    if (status == CreateStatus::exists) continue;
    if (status != CreateStatus::ok) raiseFor(status, path_, at);
    temporary_ = name;
    return;
  }
  raise(err::deviceIoError, at, Subject::newFile, path_);
}

NewFile::~NewFile() {
  writer_.reset();
  if (!named_) files_.remove(temporary_);
}

bool NewFile::complete(std::string_view text, Place at) {
  const bool written = writer_->write(text);
  const bool finished = writer_->finish();
  writer_.reset();
  if (!written || !finished) raise(err::deviceIoError, at, Subject::newFile, path_);
  const CreateStatus status = files_.renameNew(temporary_, path_);
  if (status == CreateStatus::exists) return false;
  if (status != CreateStatus::ok) raiseFor(status, path_, at);
  named_ = true;
  return true;
}

}  // namespace romsend
