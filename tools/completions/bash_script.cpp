#include "scripts.h"

namespace romsend::completion {

namespace {

std::string jobCases(const Model& model) {
  std::string text;
  for (const Job& job : model.jobs) {
    std::vector<std::string> options;
    for (const std::string& name : job.options) options.push_back(findOption(model, name)->offered());
    text += "    " + shellQuoted(job.option) + ") file_first=" + (job.fileFirst ? "1" : "") +
            " ports=" + (job.ports ? "1" : "") + " words=" + shellArray(job.words) +
            " options=" + shellArray(options) + " ;;\n";
  }
  return text;
}

std::string valueCases(const Model& model) {
  std::string text;
  for (const Option& option : model.options) {
    if (!option.takesValue) continue;
    text += "    " + shellQuoted(option.name) + ") kind=" + kindName(option.kind) +
            " values=" + shellArray(option.values) + " ;;\n";
  }
  return text;
}

std::string firstWords(const Model& model) {
  std::vector<std::string> first;
  for (const FirstWord& word : firstWordsOf(model)) first.push_back(word.name);
  return shellArray(first);
}

std::string hexCases(const Model& model) {
  std::vector<std::string> cases;
  for (const std::string& extension : extensionsOf(model.hexPatterns)) cases.push_back("*." + extension);
  return joined(cases, "|");
}

constexpr const char* script = R"(# bash completion for romsend: the jobs, the options and their values, the
# HEX file, the ports. Written from romsend's own tables when romsend is
# built: rebuild rather than edit. Nothing here runs romsend or opens a port.

# The job that the option in $1 chooses ('' the download): whether its first
# word is a file's name, whether it opens a port, its words and its options.
# Fails for an option that chooses no job.
_romsend_job() {
  case $1 in
@JOBS@    *) return 1 ;;
  esac
}

# How the value of the option in $1 is completed: kind (none, words, files
# or ports) and values. Fails for an option that takes no value.
_romsend_value() {
  case $1 in
@VALUES@    *) return 1 ;;
  esac
}

# Adds each word of the array named in $2 that begins with $1, in any letter
# case (romsend reads its words so), with $3 before it.
_romsend_add() {
  local -n _romsend_list=$2
  local word
  for word in "${_romsend_list[@]}"; do
    [[ ${word,,} == "${1,,}"* ]] && COMPREPLY+=("${3-}$word")
  done
}

# The files under $1 whose names romsend takes for a HEX file (all files
# when $2 is "all"), and the folders to look in.
_romsend_files() {
  local name
  local -a names
  mapfile -t names < <(compgen -f -- "$1")
  for name in "${names[@]}"; do
    if [[ -d $name || ${2-} == all ]]; then
      COMPREPLY+=("$name")
    else
      case ${name,,} in @HEX@) COMPREPLY+=("$name") ;; esac
    fi
  done
  compopt -o filenames 2>/dev/null
}

# The port keywords and this machine's serial devices that begin with $1,
# with $2 before each.
_romsend_ports() {
  local -a ports=@PORTS@ patterns=@DEVICES@ devices
  local pattern device
  _romsend_add "$1" ports "${2-}"
  [[ -z $1 || $1 == /* ]] || return 0
  for pattern in "${patterns[@]}"; do
    mapfile -t devices < <(compgen -G "$pattern")
    for device in "${devices[@]}"; do
      [[ $device == "$1"* ]] && COMPREPLY+=("${2-}$device")
    done
  done
}

_romsend() {
  local cur=${COMP_WORDS[COMP_CWORD]} option= prefix= kind= file_first= ports= job= word
  local -a values=() words=() options=() first=@FIRST@
  local -i i=1 named=0
  COMPREPLY=()

  # An option's value: "--board=dt" is three words where "=" breaks words
  # (bash's default), one where it does not.
  if [[ $cur == = && ${COMP_WORDS[COMP_CWORD-1]} == -* ]]; then
    option=${COMP_WORDS[COMP_CWORD-1]} cur=
  elif ((COMP_CWORD > 2)) && [[ ${COMP_WORDS[COMP_CWORD-1]} == = && ${COMP_WORDS[COMP_CWORD-2]} == -* ]]; then
    option=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == -*=* ]]; then
    option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
  fi
  if [[ -n $option ]]; then
    _romsend_value "$option" || return 0
    case $kind in
      words) _romsend_add "$cur" values "$prefix" ;;
      files) [[ -z $prefix ]] && _romsend_files "$cur" all ;;
      ports) _romsend_ports "$cur" "$prefix" ;;
    esac
    return 0
  fi

  # The job, chosen by the first word, and how many words before this one
  # are neither options nor their values: the first of them is the file.
  if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == -* ]] && _romsend_job "${COMP_WORDS[1]}"; then
    job=${COMP_WORDS[1]} i=2
  fi
  _romsend_job "$job"
  for ((; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == = ]]; then
      ((i++))
    elif [[ -n $word && $word != -* ]]; then
      ((named++))
    fi
  done

  if [[ $cur == -* ]]; then
    # The jobs first, in the help's order, then the options that change it.
    ((COMP_CWORD == 1)) && _romsend_add "$cur" first
    _romsend_add "$cur" options
    compopt -o nosort 2>/dev/null
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  elif [[ -n $file_first ]] && ((named == 0)); then
    _romsend_files "$cur"
  else
    _romsend_add "$cur" words
    [[ -n $ports ]] && _romsend_ports "$cur"
  fi
  return 0
}

complete -F _romsend romsend
)";

}  // namespace

std::string bashScript(const Model& model) {
  std::string text = script;
  replace(text, "@JOBS@", jobCases(model));
  replace(text, "@VALUES@", valueCases(model));
  replace(text, "@HEX@", hexCases(model));
  replace(text, "@PORTS@", shellArray(model.portWords));
  replace(text, "@DEVICES@", shellArray(model.devicePatterns));
  replace(text, "@FIRST@", firstWords(model));
  return text;
}

}  // namespace romsend::completion
