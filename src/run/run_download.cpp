#include <string>

#include "isp/phases.h"
#include "run/run.h"
#include "run/screens.h"
#include "settings/command_line.h"

namespace romsend {

namespace place {
inline constexpr Place openHexFile = 101;
inline constexpr Place openSerialPort = 102;
}  // namespace place

Run::Run(RunEnvironment& environment)
    : console(environment.console, environment.breakFlag),
      files(environment.files),
      clock(environment.clock),
      port(environment.serial, environment.clock) {}

void openHexFile(Run& run, Place at) {
  switch (run.files.openForReading(run.settings.hexFilePath, run.hexFile)) {
    case OpenStatus::ok:
      return;
    case OpenStatus::notFound:
      raise(err::fileNotFound, at);
    case OpenStatus::permissionDenied:
      raise(err::permissionDenied, at);
    case OpenStatus::failed:
      break;
  }
  raise(err::deviceIoError, at);
}

void closeHexFile(Run& run) { run.hexFile.reset(); }

void closeEverything(Run& run) {
  closeHexFile(run);
  if (run.port.isOpen()) run.port.closePort();
}

namespace {

bool blankOnly(std::string_view tail) {
  return tail.find_first_not_of(' ') == std::string_view::npos;
}

[[noreturn]] void download(Run& run, std::string_view commandTail) {
  if (blankOnly(commandTail) || commandTail == "-h" || commandTail == "--help") {
    showUsage(run.console);
    endRun(exitSuccess);
  }
  if (commandTail == "--version") {
    run.console.printText(std::string("romsend ") + ROMSEND_VERSION);
    run.console.endConsoleLine();
    endRun(exitSuccess);
  }

  run.settings = interpretCommandLine(commandTail, run.files, run.console);
  printBanner(run.console, run.settings);

  run.console.printText("Opening file...");
  openHexFile(run, place::openHexFile);

  const std::string openText = portOpenText(run.settings);
  run.console.printText("Opening ");
  run.console.printText(openText);
  run.console.printText("...");
  withSerialErrorHandler(run, [&] { run.port.openPort(openText, place::openSerialPort); });

  integrityPass(run);
  startConnection(run);
  eraseUsedBlocks(run);
  programmingPass(run);
  finishDownload(run);
}

}  // namespace

int runDownload(std::string_view commandTail, RunEnvironment& environment) {
  Run run(environment);
  int exitStatus = exitFailure;
  try {
    try {
      download(run, commandTail);
    } catch (const RunError& error) {
      fatalErrorReport(run.console, error);
    }
  } catch (const RunEnd& end) {
    exitStatus = end.exitStatus;
  }
  closeEverything(run);
  // The PC's command interpreter starts its prompt on a line of its own; a
  // POSIX shell does not, so a line left open (the fatal report, a break)
  // is ended here.
  if (run.console.column() != 0) run.console.endConsoleLine();
  return exitStatus;
}

}  // namespace romsend
