#pragma once
// One board of a production line: a run of its own, made from what every
// board of the command shares (the job, the settings, the file as one check
// left it), with its own port, conversation, budget and transcript. Nothing
// in it knows of the other boards.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"

namespace romsend {

struct Job;

// What every board of one command shares, read-only.
struct PreparedJob {
  const Job* job = nullptr;
  std::string jobName;  // "download", "info", "erase-all", "compare"
  Settings settings;
  LineSequence enterLines;
  LineSequence leaveLines;
  LineUse lineUse;
  // The HEX file as the one check left it (download, compare).
  bool hasFile = false;
  PageMap pageMap;
  DataSummary dataSummary;
  FileImage fileImage;
  std::string checkedLines;
  long recordsToSend = 0;
  std::string fileSha256;
};

// What `run` left after the job's `prepare` (the file closed).
PreparedJob preparedFrom(const Run& run, const Job& job);

struct BoardResult {
  bool arrived = true;   // false: the loop ended while it waited for this board
  bool jobBegan = true;  // false: it failed before its job began (the port)
  std::string port;
  int board = 1;  // on its port, from 1
  std::string jobName;
  std::string fileName;  // the HEX file; empty for a job without one
  std::string fileSha256;
  ChipIds chipIds;
  int exitStatus = exitFailure;
  int errorNumber = 0;                        // of the fatal report that ended it; 0: none
  std::string message;                        // the failure in one line; empty when it succeeded
  std::string failureWords;  // of the message, what went wrong without the fatal report's number
  std::optional<std::uint64_t> serialNumber;  // taken, and so used up
  // The data bytes it programmed or compared, the serial number's too; 0
  // for a board that failed and a job without a file.
  long bytes = 0;
  double seconds = 0;
  std::vector<ReadResult> chipValues;    // --info
  std::optional<Comparison> comparison;  // --compare
  std::string transcript;

  bool succeeded() const { return exitStatus == exitSuccess; }
  bool interrupted() const { return exitStatus > exitSignalBase; }
};

// How a board comes to its port and what watches it.
struct BoardStart {
  std::string port;
  int board = 1;
  BoardArrival arrival = BoardArrival::present;
  BoardClaims* claims = nullptr;
  // Where its transcript is shown as it comes; null: kept only.
  ConsoleDevice* shown = nullptr;
  // Told of every step of the board's job and every record it programs, on
  // the board's own thread.
  std::function<void(const Run& board)> progressed;
};

// Runs the prepared job on one board, from its port's opening to its end,
// with `environment`'s serial device, clock, files and break flag.
BoardResult runBoard(const PreparedJob& job, const BoardStart& start, RunEnvironment& environment);

// The failure in one line, from what a run printed before the console
// wrapped it: the first line of the report that follows its last line of
// progress (a phase's message, its dots, "Bad response.."), without the
// progress it continues; the fatal report's first line with the plain words
// after it. Blanks in a row become one.
std::string failureLine(std::string_view unwrapped);
// The same in its two parts: the fatal report's first line ("Error 68 at
// pgm-ctr: 102"; empty where the failure is no fatal report) and the plain
// words of what went wrong.
struct Failure {
  std::string report;
  std::string words;
  std::string line() const;  // as failureLine gives it
};
Failure failureOf(std::string_view unwrapped);

}  // namespace romsend
