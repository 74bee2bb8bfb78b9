#include <string>
#include <string_view>
#include <vector>

#include "run/board_lines.h"
#include "run/jobs.h"
#include "run/run.h"
#include "run/screens.h"

namespace romsend {

namespace place {
inline constexpr Place openSerialPort = 102;
}  // namespace place

Run::Run(RunEnvironment& environment)
    : console(environment.console, environment.breakFlag),
      files(environment.files),
      clock(environment.clock),
      ports(environment.ports),
      port(environment.serial, environment.clock, environment.breakFlag) {}

void openHexFile(Run& run, Place at) {
  switch (run.files.openForReading(run.settings.hexFilePath, run.hexFile)) {
    case OpenStatus::ok:
      return;
    case OpenStatus::notFound:
      raise(err::fileNotFound, at, Subject::hexFile, run.settings.hexFilePath);
    case OpenStatus::permissionDenied:
      raise(err::permissionDenied, at, Subject::hexFile, run.settings.hexFilePath);
    case OpenStatus::failed:
      break;
  }
  raise(err::deviceIoError, at, Subject::hexFile, run.settings.hexFilePath);
}

void closeHexFile(Run& run) { run.hexFile.reset(); }

void closeEverything(Run& run) {
  closeHexFile(run);
  if (!run.port.isOpen()) return;
  try {
    leaveBootLoader(run);
  } catch (const RunEnd&) {
    run.port.closePort();
    run.console.printFinalLine(
        "The break cut the leave sequence short: the port closes, DTR and RTS drop.");
    run.console.printFinalLine("On a board that inverts them, that holds the chip in reset.");
    throw;
  }
  run.port.closePort();
}

void openSerialPort(Run& run) {
  const std::string openText = portOpenText(run.settings);
  run.console.printText("Opening ");
  run.console.printText(openText);
  run.console.printText("...");
  withSerialErrorHandler(run, [&] { run.port.openPort(openText, place::openSerialPort); });
  enterBootLoader(run);
}

namespace {

bool blankOnly(std::string_view tail) {
  return tail.find_first_not_of(' ') == std::string_view::npos;
}

[[noreturn]] void chooseJob(Run& run, const std::vector<std::string>& arguments) {
  const Words words = wordsOf(arguments, run.files, jobsBeforeAFileName());
  const std::string commandTail = joinWords(words);
  if (blankOnly(commandTail)) {
    showUsage(run.console);
    endRun(exitSuccess);
  }
  for (const auto word : helpOptions) {
    if (commandTail != word) continue;
    showUsage(run.console);
    showOptions(run.console);
    endRun(exitSuccess);
  }
  if (commandTail == versionOption) {
    run.console.printText(std::string("romsend ") + ROMSEND_VERSION);
    run.console.endConsoleLine();
    endRun(exitSuccess);
  }
  // An option that begins the tail chooses the job; the words after it
  // keep their meaning. Anything else is a download. The options that
  // modify a job may stand anywhere and are taken out of the words first.
  const JobChoice choice = readOptions(words, run.settings, run.console);
  planBoardLines(run);
  if (choice.job != nullptr) choice.job->run(run, choice.words);
  runDownload(run, choice.words);
}

}  // namespace

int runRomsend(const std::vector<std::string>& arguments, RunEnvironment& environment) {
  Run run(environment);
  int exitStatus = exitFailure;
  try {
    try {
      chooseJob(run, arguments);
    } catch (const RunError& error) {
      // What was done before the port went away decides what comes next.
      const bool portLost = error.number == err::deviceIoError && error.subject == Subject::port;
      fatalErrorReport(run.console, error, run.settings,
                       portLost ? afterPortLost(run.progress) : std::string());
    }
  } catch (const RunEnd& end) {
    exitStatus = end.exitStatus;
  }
  // After a break: what was under way and what that means for the chip.
  if (exitStatus > exitSignalBase) {
    for (const std::string& line : breakReport(run.progress)) run.console.printFinalLine(line);
  }
  try {
    closeEverything(run);
  } catch (const RunEnd& end) {
    exitStatus = end.exitStatus;  // a break during the board's leave sequence
  }
  // The PC's command interpreter starts its prompt on a line of its own; a
  // POSIX shell does not, so a line left open (the fatal report, a break)
  // is ended here.
  if (run.console.column() != 0) run.console.endConsoleLine();
  return exitStatus;
}

}  // namespace romsend
