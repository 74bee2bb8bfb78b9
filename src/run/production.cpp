#include "run/production.h"

#include <string_view>
#include <utility>

#include "run/gang.h"
#include "run/jobs.h"
#include "run/results.h"
#include "run/serial_numbers.h"
#include "settings/production_options.h"

namespace romsend {

namespace {

// The board's lines shown as they come, its result line after it.
class OnePort final : public BoardEvents {
 public:
  OnePort(Run& run, const PreparedJob& job, ResultsSink& sink, std::vector<BoardResult>& results)
      : run_(run), job_(job), sink_(sink), results_(results) {}
  ConsoleDevice* shown() override { return &run_.environment.console; }
  void progressed(const Run& board, int number) override {
    const JobStep step = board.progress.step;
    if (step == lastStep_ && number == lastBoard_) return;
    lastStep_ = step;
    lastBoard_ = number;
    sink_.progress(job_, board.settings.portName, number, board.progress);
  }
  void boardEnded(BoardResult result) override {
    Console console(run_.environment.console, neverBreak());
    console.printFinalLine(boardResultLine(result, job_.settings.repeat));
    sink_.result(result);
    results_.push_back(std::move(result));
  }

 private:
  Run& run_;
  const PreparedJob& job_;
  ResultsSink& sink_;
  std::vector<BoardResult>& results_;
  JobStep lastStep_ = JobStep::starting;
  int lastBoard_ = 0;
};

}  // namespace

bool isProductionRun(const Settings& settings) {
  return !settings.ports.empty() || settings.repeat || !settings.serial.empty() || settings.json ||
         !settings.logFile.empty();
}

bool WantedBoards::claim() {
  if (most_ == 0) return true;
  for (int claimed = claimed_.load(); claimed < most_;) {
    if (claimed_.compare_exchange_weak(claimed, claimed + 1)) return true;
  }
  return false;
}

void WantedBoards::ended(bool succeeded) {
  if (succeeded) {
    ++succeeded_;
  } else if (most_ != 0) {
    --claimed_;
  }
}

void ResultsSink::progress(const PreparedJob& job, const std::string& port, int board,
                           const JobProgress& progress) {
  if (json != nullptr) json->write(progressJson(job, port, board, progress) + "\n");
}

void ResultsSink::result(const BoardResult& result) {
  if (json != nullptr) json->write(resultJson(result) + "\n");
  if (logFile.empty() || files == nullptr) return;
  if (files->append(logFile, logJson(result, *machine) + "\n") != CreateStatus::ok) {
    logFailed = true;
  }
}

void servePort(const PreparedJob& job, const std::string& port, RunEnvironment& environment,
               WantedBoards& wanted, BoardEvents& events) {
  const bool repeat = job.settings.repeat;
  for (int number = 1;; ++number) {
    if (repeat && !wanted.wanted()) return;
    BoardStart start;
    start.port = port;
    start.board = number;
    start.arrival = !repeat       ? BoardArrival::present
                    : number == 1 ? BoardArrival::first
                                  : BoardArrival::afterAnother;
    start.claims = repeat ? &wanted : nullptr;
    start.shown = events.shown();
    start.progressed = [&events, number](const Run& board) { events.progressed(board, number); };
    BoardResult result = runBoard(job, start, environment);
    if (!result.arrived) return;
    if (repeat && result.jobBegan) wanted.ended(result.succeeded());
    // A port that fails before a board's job begins fails the same for the
    // next: its loop ends.
    const bool last = !repeat || result.interrupted() || !result.jobBegan;
    events.boardEnded(std::move(result));
    if (last) return;
  }
}

void runProduction(Run& run, const Job& job) {
  // Each once: the settings made sure two names never stand for one device.
  const std::vector<std::string> ports = portsOf(run.settings.ports);
  // What the banner names in place of one port; the words may still name
  // one, which then serves no board.
  const bool portNamed = run.settings.originOf("port").source == SettingOrigin::Source::commandLine;
  const std::string namedPort = run.settings.portName;
  if (!ports.empty()) {
    run.settings.portName = std::to_string(ports.size()) + (ports.size() == 1 ? " port" : " ports");
  }
  run.keepsCheckedFile = true;
  job.prepare(run);
  if (!ports.empty() && portNamed) {
    printWrapped(run.console, "The words name the port " + namedPort +
                                  ": it is not used, --ports names the ports.");
  }
  closeHexFile(run);  // read to its end: its digest is taken
  if (!run.settings.serial.empty()) prepareSerialNumbers(run);
  ResultsSink sink{run.resultsOut, &run.files, &run.environment.machine, run.settings.logFile};
  // A log that cannot be written is found before a board is touched.
  if (!sink.logFile.empty() && run.files.append(sink.logFile, {}) != CreateStatus::ok) {
    refuse(run.console, exitFileFault, {"The log " + sink.logFile + " cannot be opened for appending."});
  }
  const PreparedJob prepared = preparedFrom(run, job);
  WantedBoards wanted(run.settings.repeatBoards);
  std::vector<BoardResult> results;
  if (ports.empty()) {
    // The port the words name.
    OnePort events(run, prepared, sink, results);
    servePort(prepared, run.settings.portName, run.environment, wanted, events);
  } else {
    results = serveAtOnce(run, prepared, ports, wanted, sink);
  }
  run.resultsTold = run.resultsTold || !results.empty();
  // What is told now is told whatever a break asks: the boards have ended.
  Console summary(run.environment.console, neverBreak());
  if (!run.settings.ports.empty()) printResultTable(summary, results);
  if (run.settings.repeat) printTotals(summary, results);
  int status = commonStatus(results);
  if (sink.logFailed) {
    summary.printFinalLine("The log " + sink.logFile +
                           " could not be written: results are missing from it.");
    if (status == exitSuccess) status = exitFileFault;
  }
  if (const int signal = run.environment.breakFlag.pendingSignal(); signal != 0) {
    status = exitSignalBase + signal;
  }
  run.progress.step = JobStep::done;  // the boards have told what they did
  endRun(status);
}

void tellRunWithoutBoards(Run& run, const RunOutcome& outcome, const std::string& transcript,
                          const std::string& unwrapped) {
  run.resultsOut->write(refusedRunJson(run, outcome, transcript, unwrapped) + "\n");
}

}  // namespace romsend
