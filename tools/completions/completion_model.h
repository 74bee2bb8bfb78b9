#pragma once
// What a shell completes on romsend's command line, taken from the
// program's own tables: the jobs, the options that change them, the board
// wirings, the chips, the port keywords and the HEX file patterns. The
// scripts for each shell are written from this alone, so that a new row in
// any of those tables completes without a change here.

#include <string>
#include <vector>

namespace romsend::completion {

// How the value after an option's "=" is completed.
enum class ValueKind {
  none,   // nothing to list: the shells that can show the placeholder do
  words,  // the fixed words of `values`
  files,  // any file's name
  ports,  // the port keywords and this machine's serial ports
};

struct Option {
  std::string name;   // "--board"
  std::string about;  // as the help screen says it
  bool takesValue = false;
  std::string placeholder;  // "NAME" of "--board=NAME"
  ValueKind kind = ValueKind::none;
  std::vector<std::string> values;

  // As the shells offer it: "--board=", with no blank after it.
  std::string offered() const { return name + (takesValue ? "=" : ""); }
};

struct Job {
  std::string option;  // empty for the download, which no option chooses
  std::string about;
  bool fileFirst = false;  // its first word is a file's name
  // The free words it reads after that: the chip keywords, the security
  // word; and whether it opens a port, so that the port keywords and this
  // machine's serial ports are offered too.
  std::vector<std::string> words;
  bool ports = false;
  std::vector<std::string> options;  // names of the options it takes, in the help's order
};

struct Model {
  std::vector<Job> jobs;        // the download first
  std::vector<Option> alone;    // --help, --version: the first word only
  std::vector<Option> options;  // every option that changes a job
  std::vector<std::string> hexPatterns;     // "*.hex": the file names offered
  std::vector<std::string> portWords;       // "com1" ... "com4"
  std::vector<std::string> devicePatterns;  // the serial devices of Linux and macOS
};

Model programModel();

// "none", "words", "files", "ports": how the scripts name the kinds.
std::string kindName(ValueKind kind);

// The option of that name, or null.
const Option* findOption(const Model& model, const std::string& name);

// The text between single quotes for a POSIX shell ('\'' for a quote).
std::string shellQuoted(const std::string& text);

// The words as the elements of a POSIX shell's array: ('a' 'b').
std::string shellArray(const std::vector<std::string>& words);

// The extensions of the patterns, "hex" of "*.hex".
std::vector<std::string> extensionsOf(const std::vector<std::string>& patterns);

// The words joined with `separator` between them.
std::string joined(const std::vector<std::string>& words, const std::string& separator);

// What may stand first on the line: the jobs' options, then the options
// that stand alone; each with what the help screen says of it.
struct FirstWord {
  std::string name;
  std::string about;
};
std::vector<FirstWord> firstWordsOf(const Model& model);

// `text` with its first `mark` replaced by `with`: the scripts' templates.
void replace(std::string& text, const std::string& mark, const std::string& with);

}  // namespace romsend::completion
