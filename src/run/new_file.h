#pragma once
// A file the run writes: under a temporary name beside the one it is for,
// and given that name only once it is complete, so that a run that ends
// early leaves nothing behind and a file that has the name is never
// replaced.

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "run/run_error.h"

namespace romsend {

class NewFile {
 public:
  // Creates the temporary file beside `path`. Error 76 when its directory
  // does not exist, 70 when it may not be written, 57 otherwise.
  NewFile(FileSystem& files, std::string path, Place at);
  // Removes the temporary file unless it has been given its name.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Writes `text`, puts it on the disk and gives the file its name. False,
  // with nothing left behind, when something has taken the name meanwhile.
  // Error 57 when the writing fails.
  bool complete(std::string_view text, Place at);

  const std::string& temporaryPath() const { return temporary_; }

 private:
  FileSystem& files_;
  std::string path_;
  std::string temporary_;
  std::unique_ptr<ByteWriter> writer_;
  bool named_ = false;
};

}  // namespace romsend
