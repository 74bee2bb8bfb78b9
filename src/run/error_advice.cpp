#include "run/error_advice.h"

#include <array>
#include <optional>
#include <string_view>

#include "platform/system_names.h"
#include "run/console.h"

namespace romsend {

namespace {

// Filled in: "{name}" is what the error failed on (the port as the command
// line gave it, the HEX file, the folder, the file --read writes), "{rate}"
// the baud rate asked for, "{detail}" what the system told beyond the
// number (the program holding the port, the port's group).
constexpr std::string_view nameMark = "{name}";
constexpr std::string_view rateMark = "{rate}";
constexpr std::string_view detailMark = "{detail}";
// A port as this system names it outright.
constexpr std::string_view exampleMark = "{example}";
// A line of its own: the ports this machine has, the first this many of
// them by name.
constexpr std::string_view portsLine = "{ports}";
constexpr std::size_t portsNamed = 8;

struct ErrorAdvice {
  int number;
  Subject subject;
  int exitStatus;  // what failed, for a script
  std::string_view first;
  std::string_view second;  // may be empty
  // Instead of first or second where the error carries a detail.
  std::string_view firstWithDetail = {};
  std::string_view secondWithDetail = {};
};

// Beside the numbers of run_error.h, one row for each number and what it
// can fail on.
constexpr std::array<ErrorAdvice, 20> adviceTable{{
    {err::overflow, Subject::commandLine, exitBadCommandLine,
     "A number on the command line is too large for its setting:",
     "the crystal goes in one byte, 1 to 255 MHz; romsend --help lists the rates."},
    {err::subscriptOutOfRange, Subject::hexFile, exitFileFault,
     "A line of {name} is longer than a record romsend can send (128 data bytes),",
     "or an address in it is not hexadecimal: rebuild the file with shorter records."},
    {err::deviceTimeout, Subject::port, exitPortFault,
     "CTS or DSR of {name} went off while a record was being sent.",
     "Check the cable; one with only TX, RX and ground needs --no-handshake."},
    {err::fileNotFound, Subject::hexFile, exitFileFault,
     "{name} was found, and gone when it was opened.",
     "Is a build still writing it? Run romsend again once the file is there."},
    {err::deviceIoError, Subject::port, exitPortFault,
     "The serial port {name} went away or failed while in use (adapter unplugged?).",
     "Plug it in again and start over: the chip may be partly programmed."},
    {err::deviceIoError, Subject::hexFile, exitFileFault,
     "{name} could not be read: it is no regular file, or the disk failed.",
     "Name a HEX file that can be read; a FIFO or a device is not one."},
    {err::deviceIoError, Subject::newFile, exitFileFault,
     "{name} could not be written: is the disk full?",
     "Nothing was left behind; free some space or write the file elsewhere."},
    {err::deviceIoError, Subject::portList, exitFailure,
     "The machine's serial ports could not be listed.",
     "Name the port itself instead, as the system names it ({example})."},
    {err::inputPastEnd, Subject::hexFile, exitFileFault,
     "{name} holds nothing but blanks: no record at all.",
     "Rebuild it, or name the HEX file that your build writes."},
    {err::badPortText, Subject::port, exitBadCommandLine, "The port cannot be set to {rate} baud.",
     "The rates: 75 110 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200."},
    {err::deviceUnavailable, Subject::port, exitPortFault, "There is no serial port {name}.",
     portsLine},
    {err::deviceUnavailable, Subject::portHeld, exitPortFault,
     "The serial port {name} is held by another program.",
     "Close it there (a terminal program, another romsend), then run romsend again.",
     "The serial port {name} is held by {detail}."},
    {err::deviceUnavailable, Subject::portRefused, exitPortFault,
     "{name} is in use by another program, or not open to you: Windows gives one answer for both.",
     "Close any program that may hold it (a terminal, another romsend); try again."},
    {err::bufferOverflow, Subject::port, exitFailure,
     "{name} sent more than romsend could take while it waited for one answer.",
     "Something floods the line: reset the chip into its boot loader, check the rate."},
    {err::permissionDenied,
     Subject::port,
     exitPortFault,
     "You may not open the serial port {name}.",
     "Join its group, e.g. sudo usermod -aG dialout $USER, then log in again.",
     {},
     "Join its group {detail}: sudo usermod -aG {detail} $USER, then log in again."},
    {err::permissionDenied, Subject::hexFile, exitFileFault, "You may not read {name}.",
     "Check its permissions (ls -l), or copy the file somewhere you may read it."},
    {err::permissionDenied, Subject::folder, exitFileFault, "You may not read the folder {name}.",
     "Check its permissions, or name a HEX file in another folder."},
    {err::permissionDenied, Subject::newFile, exitFileFault,
     "You may not write {name} into its folder.", "Give --read a name in a folder of your own."},
    {err::pathNotFound, Subject::folder, exitFileFault, "There is no folder {name}.",
     "Check the folder part of the HEX file's name."},
    {err::pathNotFound, Subject::newFile, exitFileFault, "There is no folder to write {name} into.",
     "Check the name, or create the folder first."},
}};

// After the budget ran out on the autobaud ping.
constexpr std::array<std::string_view, 7> unansweredPingLines{
    "The chip never answered the autobaud ping. The usual causes:",
    "- It is not in its boot loader: with its status byte 00 it runs its program,",
    "  unless PSEN is held low at reset (the ISP jumper or button; --board or",
    "  --enter where DTR and RTS drive RST and PSEN).",
    "- The rate is one its crystal cannot make: try 9600 baud.",
    "- TX and RX are swapped, or ground is missing.",
    "- It is on another port than {name}: romsend --list-ports lists them.",
};

// After the budget ran out on "R".
constexpr std::array<std::string_view, 2> refusedToProgramLines{
    "The chip would not program those bytes: the flash there was not erased, or",
    "the chip is worn or protected. romsend --erase-all erases it whole.",
};

std::string filledIn(std::string_view text, const std::string& name, const std::string& rate,
                     const std::string& detail = {}) {
  std::string line(text);
  const std::string example(portNaming().otherExample);
  for (const auto& [mark, value] :
       {std::pair{nameMark, &name}, std::pair{rateMark, &rate}, std::pair{detailMark, &detail},
        std::pair{exampleMark, &example}}) {
    for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
      line.replace(at, mark.size(), *value);
      at += value->size();
    }
  }
  return line;
}

// The subject's name where the error does not carry one.
std::string nameOf(const RunError& error, const Settings& settings) {
  if (!error.name.empty()) return error.name;
  switch (error.subject) {
    case Subject::port:
    case Subject::portHeld:
    case Subject::portRefused:
      return settings.portName;
    case Subject::hexFile:
      return settings.hexFilePath.empty() ? std::string("The HEX file") : settings.hexFilePath;
    default:
      return {};
  }
}

const ErrorAdvice* rowFor(const RunError& error) {
  for (const ErrorAdvice& advice : adviceTable) {
    if (advice.number == error.number && advice.subject == error.subject) return &advice;
  }
  return nullptr;
}

// The ports a user can pick from instead of one that is not there.
std::string portsThere(PortLister* ports) {
  const auto listed = ports != nullptr ? ports->listPorts() : std::nullopt;
  if (!listed) return "romsend --list-ports lists the ports.";
  if (listed->empty()) {
    return "This machine has no serial port romsend can see: is the adapter plugged in?";
  }
  std::string line = "The ports this machine has:";
  for (std::size_t i = 0; i < listed->size() && i < portsNamed; ++i) {
    line += (i == 0 ? " " : ", ") + (*listed)[i].path;
  }
  if (listed->size() > portsNamed) {
    line += " and " + std::to_string(listed->size() - portsNamed) + " more";
  }
  return line + ".";
}

}  // namespace

std::vector<std::string> adviceFor(const RunError& error, const Settings& settings,
                                   PortLister* ports) {
  const ErrorAdvice* row = rowFor(error);
  if (row == nullptr) return {};
  const std::string name = nameOf(error, settings);
  std::string rate = formatNumber(settings.baudRate);
  rate.erase(0, 1);  // the sign position
  const bool detailed = !error.detail.empty();
  const auto text = [&](std::string_view plain, std::string_view withDetail) {
    if (plain == portsLine) return portsThere(ports);
    return filledIn(detailed && !withDetail.empty() ? withDetail : plain, name, rate, error.detail);
  };
  std::vector<std::string> lines{text(row->first, row->firstWithDetail)};
  if (!row->second.empty()) lines.push_back(text(row->second, row->secondWithDetail));
  return lines;
}

std::vector<std::string> adviceFor(LimitAdvice advice, const Settings& settings) {
  std::vector<std::string> lines;
  const auto add = [&](const auto& texts) {
    for (const std::string_view text : texts) lines.push_back(filledIn(text, settings.portName, {}));
  };
  switch (advice) {
    case LimitAdvice::none:
      break;
    case LimitAdvice::unansweredPing:
      add(unansweredPingLines);
      break;
    case LimitAdvice::refusedToProgram:
      add(refusedToProgramLines);
      break;
  }
  return lines;
}

int exitStatusFor(const RunError& error) {
  if (const ErrorAdvice* row = rowFor(error)) return row->exitStatus;
  // A number the table does not know: by what it failed on.
  switch (error.subject) {
    case Subject::commandLine:
      return exitBadCommandLine;
    case Subject::hexFile:
    case Subject::folder:
    case Subject::newFile:
      return exitFileFault;
    case Subject::port:
    case Subject::portHeld:
    case Subject::portRefused:
      return exitPortFault;
    case Subject::none:
    case Subject::portList:
      break;
  }
  return exitFailure;
}

int exitStatusFor(LimitAdvice advice) {
  return advice == LimitAdvice::unansweredPing ? exitChipSilent : exitFailure;
}

std::vector<ErrorKind> knownErrors() {
  std::vector<ErrorKind> kinds;
  for (const ErrorAdvice& advice : adviceTable) {
    kinds.push_back({advice.number, advice.subject, advice.exitStatus});
  }
  return kinds;
}

}  // namespace romsend
