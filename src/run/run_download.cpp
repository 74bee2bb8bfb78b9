#include <string>
#include <string_view>
#include <vector>

#include "hexfile/hashing_reader.h"
#include "isp/board_arrival.h"
#include "run/board_lines.h"
#include "run/jobs.h"
#include "run/production.h"
#include "run/run.h"
#include "run/screens.h"
#include "run/transcript.h"
#include "settings/read_settings.h"

namespace romsend {

namespace place {
inline constexpr Place openSerialPort = 102;
}  // namespace place

Run::Run(RunEnvironment& environment)
    : environment(environment),
      console(environment.console, environment.breakFlag),
      files(environment.files),
      clock(environment.clock),
      ports(environment.ports),
      port(environment.serial, environment.clock, environment.breakFlag) {}

void openHexFile(Run& run, Place at) {
  switch (run.files.openForReading(run.settings.hexFilePath, run.hexFile)) {
    case OpenStatus::ok:
      if (run.keepsCheckedFile) {
        run.hexFile = std::make_unique<HashingReader>(std::move(run.hexFile), run.hexFileSha256);
      }
      refuseOversizedHexFile(run);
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
  if (run.arrival != BoardArrival::present) {
    awaitBoard(run, openText);
    return;
  }
  withSerialErrorHandler(run, [&] { run.port.openPort(openText, place::openSerialPort); });
  enterBootLoader(run);
}

namespace {

// Ends the run: every job does.
void chooseJob(Run& run, const GatheredSettings& gathered, SettingsPlaces& places) {
  switch (gathered.request) {
    case Request::usage:
      showUsage(run.console);
      endRun(exitSuccess);
    case Request::help:
      showUsage(run.console);
      showOptions(run.console);
      endRun(exitSuccess);
    case Request::version:
      run.console.printText(std::string("romsend ") + ROMSEND_VERSION);
      run.console.endConsoleLine();
      endRun(exitSuccess);
    case Request::job:
      break;
  }
  // The options that begin the tail chose the job; the words after it kept
  // their meaning. Everything the job needs is in its settings now.
  SettledSettings settled = settleSettings(gathered, places, run.console);
  run.settings = std::move(settled.settings);
  run.enterLines = std::move(settled.enterLines);
  run.leaveLines = std::move(settled.leaveLines);
  planBoardLines(run);
  const Job& job = jobChosenBy(settled.job);
  // A job that takes no board (--settings shows the production line's
  // settings) is never run on several.
  if (job.prepare != nullptr && isProductionRun(run.settings)) runProduction(run, job);
  job.run(run);
}

// The meter follows the programming record by record, as the dots do.
void showProgrammingOn(Run& run, ProgressMeter& meter) {
  const auto tell = [&run, &meter] {
    meter.programming(run.progress.recordsSent, run.progress.recordsToSend,
                      run.fileImage.dataBytes());
  };
  run.progress.recordsToSend.whenChanged(tell);
  run.progress.recordsSent.whenChanged(tell);
}

}  // namespace

RunOutcome runToTheEnd(Run& run, const std::function<void()>& work) {
  RunOutcome outcome;
  try {
    try {
      work();
    } catch (const RunError& error) {
      outcome.errorNumber = error.number;
      // What was done before the port went away decides what comes next.
      const bool portLost = error.number == err::deviceIoError && error.subject == Subject::port;
      fatalErrorReport(run.console, error, run.settings, &run.ports,
                       portLost ? afterPortLost(run.progress) : std::string());
    }
  } catch (const RunEnd& end) {
    outcome.exitStatus = end.exitStatus;
  }
  // After a break: what was under way and what that means for the chip.
  if (outcome.exitStatus > exitSignalBase) {
    for (const std::string& line : breakReport(run.progress)) run.console.printFinalLine(line);
  }
  try {
    closeEverything(run);
  } catch (const RunEnd& end) {
    outcome.exitStatus = end.exitStatus;  // a break during the board's leave sequence
  }
  // The PC's command interpreter starts its prompt on a line of its own; a
  // POSIX shell does not, so a line left open (the fatal report, a break)
  // is ended here.
  if (run.console.column() != 0) run.console.endConsoleLine();
  return outcome;
}

int runRomsend(const std::vector<std::string>& arguments, RunEnvironment& environment) {
  SettingsPlaces places{environment.files, environment.variables, environment.devices};
  const GatheredSettings gathered = gatherSettings(arguments, places);
  // Where standard output is for the results, the transcript goes to the
  // error console from the first character, so that a command line refused
  // gives its result object too.
  const bool json = gathered.json;
  KeptTranscript transcript(json ? &environment.errorConsole : &environment.console);
  RunEnvironment kept = environment.withConsole(transcript);
  Run run(kept);
  showProgrammingOn(run, environment.progressMeter);
  // The message of a refused run is read from the lines as printed before
  // they were wrapped at 80 columns.
  std::string unwrapped;
  if (json) {
    run.resultsOut = &environment.console;
    run.console.keepUnwrapped(unwrapped);
  }
  const RunOutcome outcome = runToTheEnd(run, [&] { chooseJob(run, gathered, places); });
  if (run.resultsOut != nullptr && !run.resultsTold) {
    tellRunWithoutBoards(run, outcome, transcript.text(), unwrapped);
  }
  return outcome.exitStatus;
}

}  // namespace romsend
