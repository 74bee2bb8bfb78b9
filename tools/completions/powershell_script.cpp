#include "scripts.h"

namespace romsend::completion {

namespace {

// A PowerShell string between single quotes ('' for a quote).
std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string array(const std::vector<std::string>& list) {
  std::vector<std::string> items;
  for (const std::string& item : list) items.push_back(quoted(item));
  return "@(" + joined(items, ", ") + ")";
}

std::string jobEntries(const Model& model) {
  std::string text;
  for (const Job& job : model.jobs) {
    std::vector<std::string> options;
    for (const std::string& name : job.options) options.push_back(findOption(model, name)->offered());
    text += "        " + quoted(job.option) + " = @{ FileFirst = $" +
            (job.fileFirst ? "true" : "false") + "; Ports = $" + (job.ports ? "true" : "false") +
            "\n            Words = " + array(job.words) + "\n            Options = " +
            array(options) + " }\n";
  }
  return text;
}

std::string aboutEntries(const Model& model) {
  std::string text;
  const auto entry = [&text](const std::string& name, const std::string& about) {
    text += "        " + quoted(name) + " = " + quoted(about) + "\n";
  };
  for (const Job& job : model.jobs) {
    if (!job.option.empty()) entry(job.option, job.about);
  }
  for (const Option& option : model.alone) entry(option.name, option.about);
  for (const Option& option : model.options) {
    entry(option.offered(), option.about);
    if (option.takesValue) entry(option.name, option.placeholder + ": " + option.about);
  }
  return text;
}

std::string valueEntries(const Model& model) {
  std::string text;
  for (const Option& option : model.options) {
    if (!option.takesValue) continue;
    text += "        " + quoted(option.name) + " = @{ Kind = " + quoted(kindName(option.kind)) +
            "; Values = " + array(option.values) + " }\n";
  }
  return text;
}

std::string firstWords(const Model& model) {
  std::vector<std::string> first;
  for (const FirstWord& word : firstWordsOf(model)) first.push_back(word.name);
  return array(first);
}

constexpr const char* script = R"(# PowerShell completion for romsend: the jobs, the options and their values,
# the HEX file, the COM ports. Written from romsend's own tables when romsend
# is built. Load it into a PowerShell session with
#     . .\romsend.ps1
# or put that line, with the file's full path, into your $PROFILE. Windows
# PowerShell 5.1 asks it only once a letter follows "-" or "--" (--b, Tab).
# Nothing here runs romsend or opens a port.

Register-ArgumentCompleter -Native -CommandName romsend, romsend.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $wordToComplete = [string]$wordToComplete

    # Each job by the option that chooses it ('' the download): whether its
    # first word is a file's name, whether it opens a port, its words and
    # its options.
    $jobs = [ordered]@{
@JOBS@    }
    # How an option's value is completed: none, words, files or ports.
    $valueKinds = @{
@VALUES@    }
    $about = @{
@ABOUT@    }
    $first = @FIRST@
    $hexExtensions = @HEX@
    $portWords = @PORTS@

    function New-Result($text, $list, $type) {
        $tip = $about[$list]
        if (-not $tip) { $tip = $list }
        [System.Management.Automation.CompletionResult]::new($text, $list, $type, $tip)
    }

    # The files under $word that romsend takes for a HEX file (every file
    # with $all), and the folders to look in.
    function Get-RomsendFiles($word, $prefix, $all) {
        $folder = ''
        $cut = $word.LastIndexOfAny([char[]]'\/:')
        if ($cut -ge 0) { $folder = $word.Substring(0, $cut + 1) }
        Get-ChildItem -Path "$word*" -ErrorAction Ignore | Where-Object {
            $_.PSIsContainer -or $all -or ($hexExtensions -contains $_.Extension)
        } | ForEach-Object {
            $text = $folder + $_.Name
            $type = 'ProviderItem'
            if ($_.PSIsContainer) { $text += '\'; $type = 'ProviderContainer' }
            if ($text -match '[\s'']') { $text = "'" + ($text -replace "'", "''") + "'" }
            [System.Management.Automation.CompletionResult]::new($prefix + $text, $_.Name, $type,
                $_.FullName)
        }
    }

    # The port keywords and this machine's COM ports, as the registry lists
    # them: nothing is opened.
    function Get-RomsendPorts {
        $ports = $portWords
        $key = Get-Item -LiteralPath 'HKLM:\HARDWARE\DEVICEMAP\SERIALCOMM' -ErrorAction Ignore
        if ($key) {
            $found = foreach ($entry in $key.GetValueNames()) { [string]$key.GetValue($entry) }
            $ports += @($found | Where-Object { $_ -and $ports -notcontains $_ } |
                Sort-Object { [int]($_ -replace '\D', '0') })
        }
        $ports
    }

    # The words before the one being completed; the first is romsend itself.
    $before = @($commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $rest = @($before | Select-Object -Skip 1)
    $job = ''
    if ($rest.Count -gt 0 -and $rest[0].StartsWith('-') -and $jobs.Contains($rest[0])) {
        $job = $rest[0]
        $rest = @($rest | Select-Object -Skip 1)
    }
    $chosen = $jobs[$job]
    $named = @($rest | Where-Object { -not $_.StartsWith('-') }).Count

    # An option's value: --board=dt.
    if ($wordToComplete -match '^(-[^=]*)=(.*)$') {
        $name = $Matches[1]
        $value = $Matches[2]
        $kind = $valueKinds[$name]
        if (-not $kind) { return }
        switch ($kind.Kind) {
            'words' {
                $kind.Values | Where-Object { $_ -like "$value*" } |
                    ForEach-Object { New-Result "$name=$_" $_ 'ParameterValue' }
            }
            'ports' {
                Get-RomsendPorts | Where-Object { $_ -like "$value*" } |
                    ForEach-Object { New-Result "$name=$_" $_ 'ParameterValue' }
            }
            'files' { Get-RomsendFiles $value "$name=" $true }
            # Nothing to list: the value's form, the word left as it is.
            default {
                [System.Management.Automation.CompletionResult]::new($wordToComplete,
                    $about[$name], 'ParameterValue', $about[$name])
            }
        }
        return
    }

    if ($wordToComplete.StartsWith('-')) {
        # The jobs first, in the help's order, then the options that change it.
        $offered = $chosen.Options
        if ($before.Count -eq 1) { $offered = $first + $offered }
        $offered | Where-Object { $_ -like "$wordToComplete*" } |
            ForEach-Object { New-Result $_ $_ 'ParameterName' }
    } elseif ($chosen.FileFirst -and $named -eq 0) {
        Get-RomsendFiles $wordToComplete '' $false
    } else {
        $offered = $chosen.Words
        if ($chosen.Ports) { $offered = @(Get-RomsendPorts) + $chosen.Words }
        $offered | Where-Object { $_ -like "$wordToComplete*" } |
            ForEach-Object { New-Result $_ $_ 'ParameterValue' }
    }
}
)";

}  // namespace

std::string powerShellScript(const Model& model) {
  std::string text = script;
  replace(text, "@JOBS@", jobEntries(model));
  replace(text, "@VALUES@", valueEntries(model));
  replace(text, "@ABOUT@", aboutEntries(model));
  replace(text, "@FIRST@", firstWords(model));
  std::vector<std::string> extensions;
  for (const std::string& extension : extensionsOf(model.hexPatterns)) {
    extensions.push_back("." + extension);
  }
  replace(text, "@HEX@", array(extensions));
  replace(text, "@PORTS@", array(model.portWords));
  return text;
}

}  // namespace romsend::completion
