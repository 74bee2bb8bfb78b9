#include "scripts.h"

namespace romsend::completion {

namespace {

// "name:about", as _describe takes them (a colon in the name is quoted).
std::string described(const std::string& name, const std::string& about) {
  std::string quoted;
  for (const char c : name) quoted += c == ':' ? std::string("\\:") : std::string(1, c);
  return quoted + ":" + about;
}

std::string jobCases(const Model& model) {
  std::string text;
  for (const Job& job : model.jobs) {
    std::vector<std::string> flags;
    std::vector<std::string> valued;
    for (const std::string& name : job.options) {
      const Option& option = *findOption(model, name);
      if (option.takesValue) {
        valued.push_back(described(option.name + "=", option.about));
      } else {
        flags.push_back(described(option.name, option.about));
      }
    }
    text += "    (" + shellQuoted(job.option) + ") file_first=" + (job.fileFirst ? "1" : "") +
            " ports=" + (job.ports ? "1" : "") + "\n      keywords=" + shellArray(job.words) +
            "\n      flags=" + shellArray(flags) + "\n      valued=" + shellArray(valued) + " ;;\n";
  }
  return text;
}

std::string valueCases(const Model& model) {
  std::string text;
  for (const Option& option : model.options) {
    if (!option.takesValue) continue;
    text += "    (" + shellQuoted(option.name) + ") kind=" + kindName(option.kind) +
            " values=" + shellArray(option.values) +
            "\n      about=" + shellQuoted(option.placeholder + ": " + option.about) + " ;;\n";
  }
  return text;
}

std::string firstWords(const Model& model) {
  std::vector<std::string> first;
  for (const FirstWord& word : firstWordsOf(model)) first.push_back(described(word.name, word.about));
  return shellArray(first);
}

std::string devices(const Model& model) {
  std::vector<std::string> globs;
  for (const std::string& pattern : model.devicePatterns) globs.push_back(pattern + "(N)");
  return "(" + joined(globs, " ") + ")";
}

constexpr const char* script = R"(#compdef romsend
# zsh completion for romsend: the jobs, the options and their values, the
# HEX file, the ports. Written from romsend's own tables when romsend is
# built: rebuild rather than edit. Nothing here runs romsend or opens a port.

# The job that the option in $1 chooses ('' the download): whether its first
# word is a file's name, whether it opens a port, its words and its options.
(( $+functions[_romsend_job] )) ||
_romsend_job() {
  case $1 in
@JOBS@    (*) return 1 ;;
  esac
}

# How the value of the option in $1 is completed: kind (none, words, files
# or ports), values and what the value is.
(( $+functions[_romsend_value] )) ||
_romsend_value() {
  case $1 in
@VALUES@    (*) return 1 ;;
  esac
}

# The port keywords and this machine's serial devices, globbed: nothing is
# opened.
(( $+functions[_romsend_ports] )) ||
_romsend_ports() {
  local -a expl ports=@PORTS@ devices=@DEVICES@
  _wanted ports expl port compadd -M 'm:{a-zA-Z}={A-Za-z}' -a ports devices
}

local job= option kind= about= file_first= ports= ret=1
local -a expl values keywords flags valued first=@FIRST@
integer i=2 named=0

# An option's value: --board=dt.
if [[ $PREFIX == -*=* ]]; then
  option=${PREFIX%%=*}
  _romsend_value $option || return 1
  compset -P '*='
  case $kind in
    (words) _wanted values expl $about compadd -M 'm:{a-zA-Z}={A-Za-z}' -a values ;;
    (files) _files ;;
    (ports) _romsend_ports ;;
    (*) _message -e values $about ;;
  esac
  return
fi

# The job, chosen by the first word, and how many words before this one are
# not options: the first of them is the file.
if (( CURRENT > 2 )) && [[ $words[2] == -* ]] && _romsend_job $words[2]; then
  job=$words[2] i=3
fi
_romsend_job "$job"
for (( ; i < CURRENT; i++ )); do
  [[ -n $words[i] && $words[i] != -* ]] && (( named++ ))
done

if [[ $PREFIX == -* ]]; then
  (( CURRENT == 2 )) && _describe -t jobs job first && ret=0
  _describe -t options option flags -- valued -S '' && ret=0
elif [[ -n $file_first ]] && (( named == 0 )); then
  _files -g '(#i)@HEX@' && ret=0
else
  _wanted keywords expl word compadd -M 'm:{a-zA-Z}={A-Za-z}' -a keywords && ret=0
  [[ -n $ports ]] && _romsend_ports && ret=0
fi
return ret
)";

}  // namespace

std::string zshScript(const Model& model) {
  std::string text = script;
  replace(text, "@JOBS@", jobCases(model));
  replace(text, "@VALUES@", valueCases(model));
  replace(text, "@PORTS@", shellArray(model.portWords));
  replace(text, "@DEVICES@", devices(model));
  replace(text, "@FIRST@", firstWords(model));
  // "*.(hex)" would end in a glob qualifier: one extension goes bare.
  const std::vector<std::string> extensions = extensionsOf(model.hexPatterns);
  const std::string alternatives = joined(extensions, "|");
  replace(text, "@HEX@", extensions.size() == 1 ? "*." + alternatives : "*.(" + alternatives + ")");
  return text;
}

}  // namespace romsend::completion
