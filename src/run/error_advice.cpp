#include "run/error_advice.h"

#include <array>
#include <string_view>

#include "platform/system_names.h"
#include "run/console.h"

namespace romsend {

namespace {

// Filled in: "{name}" is what the error failed on (the port as the command
// line gave it, the HEX file, the folder, the file --read writes), "{rate}"
// the baud rate asked for.
constexpr std::string_view nameMark = "{name}";
constexpr std::string_view rateMark = "{rate}";
// A port as this system names it outright.
constexpr std::string_view exampleMark = "{example}";

struct ErrorAdvice {
  int number;
  Subject subject;
  std::string_view first;
  std::string_view second;  // may be empty
};

// Beside the numbers of run_error.h, one row for each number and what it
// can fail on.
constexpr std::array<ErrorAdvice, 18> adviceTable{{
    {err::overflow, Subject::commandLine, "A number on the command line is too large for its setting:",
     "the crystal goes in one byte, 1 to 255 MHz; romsend --help lists the rates."},
    {err::subscriptOutOfRange, Subject::hexFile,
     "A line of {name} is longer than a record romsend can send (128 data bytes),",
     "or an address in it is not hexadecimal: rebuild the file with shorter records."},
    {err::deviceTimeout, Subject::port, "CTS or DSR of {name} went off while a record was being sent.",
     "Check the cable; one with only TX, RX and ground needs --no-handshake."},
    {err::fileNotFound, Subject::hexFile, "{name} was found, and gone when it was opened.",
     "Is a build still writing it? Run romsend again once the file is there."},
    {err::deviceIoError, Subject::port,
     "The serial port {name} went away or failed while in use (adapter unplugged?).",
     "Plug it in again and start over: the chip may be partly programmed."},
    {err::deviceIoError, Subject::hexFile,
     "{name} could not be read: it is no regular file, or the disk failed.",
     "Name a HEX file that can be read; a FIFO or a device is not one."},
    {err::deviceIoError, Subject::newFile, "{name} could not be written: is the disk full?",
     "Nothing was left behind; free some space or write the file elsewhere."},
    {err::deviceIoError, Subject::portList, "The machine's serial ports could not be listed.",
     "Name the port itself instead, as the system names it ({example})."},
    {err::inputPastEnd, Subject::hexFile, "{name} holds nothing but blanks: no record at all.",
     "Rebuild it, or name the HEX file that your build writes."},
    {err::badPortText, Subject::port, "The port cannot be set to {rate} baud.",
     "The rates: 75 110 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200."},
    {err::deviceUnavailable, Subject::port,
     "There is no serial port {name}, or another program holds it.",
     "romsend --list-ports lists the ports; close any terminal program that holds it."},
    {err::bufferOverflow, Subject::port,
     "{name} sent more than romsend could take while it waited for one answer.",
     "Something floods the line: reset the chip into its boot loader, check the rate."},
    {err::permissionDenied, Subject::port, "You may not open the serial port {name}.",
     "Join its group, e.g. sudo usermod -aG dialout $USER, then log in again."},
    {err::permissionDenied, Subject::hexFile, "You may not read {name}.",
     "Check its permissions (ls -l), or copy the file somewhere you may read it."},
    {err::permissionDenied, Subject::folder, "You may not read the folder {name}.",
     "Check its permissions, or name a HEX file in another folder."},
    {err::permissionDenied, Subject::newFile, "You may not write {name} into its folder.",
     "Give --read a name in a folder of your own."},
    {err::pathNotFound, Subject::folder, "There is no folder {name}.",
     "Check the folder part of the HEX file's name."},
    {err::pathNotFound, Subject::newFile, "There is no folder to write {name} into.",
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

std::string filledIn(std::string_view text, const std::string& name, const std::string& rate) {
  std::string line(text);
  const std::string example(portNaming().otherExample);
  for (const auto& [mark, value] : {std::pair{nameMark, &name}, std::pair{rateMark, &rate},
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
      return settings.portName;
    case Subject::hexFile:
      return settings.hexFilePath.empty() ? std::string("The HEX file") : settings.hexFilePath;
    default:
      return {};
  }
}

}  // namespace

std::vector<std::string> adviceFor(const RunError& error, const Settings& settings) {
  const ErrorAdvice* row = nullptr;
  for (const ErrorAdvice& advice : adviceTable) {
    if (advice.number == error.number && advice.subject == error.subject) row = &advice;
  }
  if (row == nullptr) return {};
  const std::string name = nameOf(error, settings);
  std::string rate = formatNumber(settings.baudRate);
  rate.erase(0, 1);  // the sign position
  std::vector<std::string> lines{filledIn(row->first, name, rate)};
  if (!row->second.empty()) lines.push_back(filledIn(row->second, name, rate));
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

std::vector<ErrorKind> knownErrors() {
  std::vector<ErrorKind> kinds;
  for (const ErrorAdvice& advice : adviceTable) kinds.push_back({advice.number, advice.subject});
  return kinds;
}

}  // namespace romsend
