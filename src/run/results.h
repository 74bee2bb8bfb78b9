#pragma once
// What a production line tells of its boards: a JSON line for every step
// and every result, a line of the log, the short line of a board's result,
// the table at the end, the totals and the exit status of them all.

#include <string>
#include <vector>

#include "run/board.h"
#include "run/json_text.h"

namespace romsend {

class Console;
class ConsoleDevice;
class FileSystem;
class Machine;

// What a phase is called: "programming", "waiting for a board"; and in a
// JSON line, "programming", "waiting".
std::string phaseName(JobStep step);
std::string phaseKey(JobStep step);
// How far the job has come, 0 to 100: the records programmed.
int percentDone(const JobProgress& progress);

// {"type":"progress",...}: a board's step, as JSON.
std::string progressJson(const PreparedJob& job, const std::string& port, int board,
                         const JobProgress& progress);
// {"type":"result",...}: a board's result, as JSON; with the time and the
// machine's name for the log.
JsonObject resultObject(const BoardResult& result);
std::string resultJson(const BoardResult& result);
std::string logJson(const BoardResult& result, Machine& machine);
// A run that ended before any board (its command line, its file refused):
// its one result object.
std::string refusedRunJson(const Run& run, const RunOutcome& outcome, const std::string& transcript,
                           const std::string& unwrapped);

// The time of day as ISO 8601 in UTC: "2024-05-01T12:34:56.789Z".
std::string isoTime(std::chrono::system_clock::time_point time);

// "ok, serial number 1000, 1170 bytes, 2.4 s", or "failed (exit 5): Coms
// retry limit exceeded, exiting".
std::string resultText(const BoardResult& result);
// "PORT: ok, ..." as a board's result line says it; ", board N" after the
// port in a loop over boards.
std::string boardResultLine(const BoardResult& result, bool byBoard);

// The table of every board: port, chip, result, serial number, bytes,
// seconds; then the whole transcript of each board that failed, under its
// port's name.
void printResultTable(Console& console, const std::vector<BoardResult>& results);
// "Boards: 3 ok, 1 failed." and the serial numbers used and left unused.
void printTotals(Console& console, const std::vector<BoardResult>& results);

// 0 when every board succeeded; else the exit status the failed ones share,
// or exitFailure where their causes differ.
int commonStatus(const std::vector<BoardResult>& results);

}  // namespace romsend
