#include "run/board.h"

#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/memory_byte_reader.h"
#include "run/jobs.h"
#include "run/transcript.h"
#include "settings/command_line.h"

namespace romsend {

namespace {

// Every phase's message ends so, and so do the progress dots and "Bad
// response..": a line that ends so reports progress, not a failure.
constexpr std::string_view progressEnd = "..";
// Where a message follows progress on its line.
constexpr std::string_view messagesEnd = "...";
// The fatal report's first line, which names only the number and place.
constexpr std::string_view fatalReportStart = "Error ";
constexpr std::string_view fatalReportPlace = " at pgm-ctr: ";
// The mark of a serial error the handler took.
constexpr char errorMark = '_';

std::string_view jobNameOf(const Job& job) {
  if (job.option.empty()) return "download";
  return job.option.substr(job.option.find_first_not_of('-'));
}

std::string oneBlankApart(std::string_view text) {
  std::string tidy;
  for (const char c : text) {
    if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
    tidy += c;
  }
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  return tidy;
}

bool blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

PreparedJob preparedFrom(const Run& run, const Job& job) {
  PreparedJob prepared;
  prepared.job = &job;
  prepared.jobName = std::string(jobNameOf(job));
  prepared.settings = run.settings;
  prepared.enterLines = run.enterLines;
  prepared.leaveLines = run.leaveLines;
  prepared.lineUse = run.port.lineUse();
  prepared.hasFile = jobWords(job.option) == JobWords::hexFile;
  if (prepared.hasFile) {
    prepared.pageMap = run.pageMap;
    prepared.dataSummary = run.dataSummary;
    prepared.fileImage = run.fileImage;
    prepared.checkedLines = run.checkedLines;
    prepared.recordsToSend = run.progress.recordsToSend;
    prepared.fileSha256 = run.hexFileSha256;
  }
  return prepared;
}

BoardResult runBoard(const PreparedJob& job, const BoardStart& start, RunEnvironment& environment) {
  KeptTranscript transcript(start.shown);
  RunEnvironment own = environment.withConsole(transcript);
  Run run(own);
  run.settings = job.settings;
  run.settings.portName = start.port;
  run.enterLines = job.enterLines;
  run.leaveLines = job.leaveLines;
  run.port.setLineUse(job.lineUse);
  if (job.hasFile) {
    run.pageMap = job.pageMap;
    run.dataSummary = job.dataSummary;
    run.fileImage = job.fileImage;
    run.hexFile = std::make_unique<MemoryByteReader>(job.checkedLines);
    run.progress.recordsToSend = job.recordsToSend;
  }
  run.arrival = start.arrival;
  run.claims = start.claims;
  std::string unwrapped;
  run.console.keepUnwrapped(unwrapped);
  if (start.progressed) {
    run.progress.step.whenChanged([&] { start.progressed(run); });
    run.progress.recordsSent.whenChanged([&] { start.progressed(run); });
  }

  const Clock::Duration opened = run.clock.now();
  Clock::Duration began = opened;
  const RunOutcome outcome = runToTheEnd(run, [&] {
    openSerialPort(run);
    // A board waited for is timed from its arrival.
    if (start.arrival != BoardArrival::present) began = run.clock.now();
    job.job->onPort(run);
  });
  const Clock::Duration ended = run.clock.now();

  BoardResult result;
  // The wait ends without a board where none is wanted any more, or at a
  // break; anything else that ends it is this port's failure.
  const bool waitEnded = outcome.exitStatus == exitSuccess || outcome.exitStatus > exitSignalBase;
  result.arrived =
      start.arrival == BoardArrival::present || run.progress.job != JobKind::none || !waitEnded;
  result.jobBegan = run.progress.job != JobKind::none;
  result.port = start.port;
  result.board = start.board;
  result.jobName = job.jobName;
  if (job.hasFile) {
    result.fileName = job.settings.hexFileName;
    result.fileSha256 = job.fileSha256;
  }
  if (job.hasFile && outcome.exitStatus == exitSuccess) result.bytes = run.fileImage.dataBytes();
  result.chipIds = run.chipIds;
  result.exitStatus = outcome.exitStatus;
  result.errorNumber = outcome.errorNumber;
  if (!result.succeeded()) {
    const Failure failure = failureOf(unwrapped);
    result.message = failure.line();
    result.failureWords = failure.words;
  }
  if (run.serialNumber) result.serialNumber = run.serialNumber->number;
  result.seconds = std::chrono::duration<double>(ended - began).count();
  result.chipValues = run.chipValues;
  result.comparison = run.comparison;
  result.transcript = transcript.text();
  return result;
}

std::string failureLine(std::string_view unwrapped) { return failureOf(unwrapped).line(); }

std::string Failure::line() const {
  if (report.empty()) return words;
  return words.empty() ? report : report + ": " + words;
}

Failure failureOf(std::string_view unwrapped) {
  const std::vector<std::string_view> lines = splitAt(unwrapped, '\n');
  std::size_t first = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The serial error handler's marks stand behind the progress they cut.
    std::string_view line = lines[i];
    while (line.ends_with(errorMark)) line.remove_suffix(1);
    if (line.ends_with(progressEnd)) first = i + 1;
  }
  while (first < lines.size() && blank(lines[first])) ++first;
  if (first == lines.size()) {
    // Nothing after the progress: the progress is all there is to say.
    for (std::size_t i = lines.size(); i > 0; --i) {
      if (!blank(lines[i - 1])) return {{}, oneBlankApart(lines[i - 1])};
    }
    return {};
  }
  std::string_view line = lines[first];
  // "Programming...Byte would not program on .HEX file line 4": the report
  // behind the progress it continues.
  if (const auto at = line.rfind(messagesEnd); at != std::string_view::npos) {
    const std::string_view after = line.substr(at + messagesEnd.size());
    if (!blank(after)) line = after;
  }
  while (!line.empty() && (line.front() == errorMark || line.front() == ' ')) line.remove_prefix(1);
  if (!line.starts_with(fatalReportStart) || line.find(fatalReportPlace) == std::string_view::npos) {
    return {{}, oneBlankApart(line)};
  }
  Failure failure{oneBlankApart(line), {}};
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    failure.words = oneBlankApart(lines[i]);
    break;
  }
  return failure;
}

}  // namespace romsend
