// romsend-completions: writes the shell completion scripts for romsend from
// the program's own tables, at build time, into the folder it is given:
// romsend.bash, _romsend (zsh) and romsend.ps1 (PowerShell, CR LF line
// ends, for Windows). A program of its own rather than a hidden option of
// romsend, so that the product carries nothing for its build.
//   romsend-completions FOLDER

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "completion_model.h"
#include "scripts.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  if (!file) std::cerr << "romsend-completions: cannot write " << path.string() << "\n";
  return static_cast<bool>(file);
}

std::string withCrLf(const std::string& text) {
  std::string lines;
  for (const char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: romsend-completions FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const romsend::completion::Model model = romsend::completion::programModel();
  const bool written = write(folder / "romsend.bash", romsend::completion::bashScript(model)) &&
                       write(folder / "_romsend", romsend::completion::zshScript(model)) &&
                       write(folder / "romsend.ps1",
                             withCrLf(romsend::completion::powerShellScript(model)));
  return written ? 0 : 1;
}
