#pragma once
// The completion scripts for each shell, written from the model.

#include <string>

#include "completion_model.h"

namespace romsend::completion {

// For bash 4 or later: share/bash-completion/completions/romsend.
std::string bashScript(const Model& model);
// For zsh's compsys: _romsend on the fpath.
std::string zshScript(const Model& model);
// For PowerShell 5.1 or later on Windows: romsend.ps1, dot-sourced.
std::string powerShellScript(const Model& model);

}  // namespace romsend::completion
