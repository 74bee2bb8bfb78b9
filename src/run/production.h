#pragma once
// A production line: one job on several boards at once (--ports), a board
// after another on each port (--repeat), a serial number for each
// (--serial), and results a script reads (--json, --log). The file is read
// and checked once, before any port opens; every board is then a run of its
// own (board.h), and this only starts them, tells what they do and sums
// them up.

#include <atomic>
#include <string>
#include <vector>

#include "run/board.h"
#include "settings/command_line.h"

namespace romsend {

struct Job;

// Whether the settings ask for a production line.
bool isProductionRun(const Settings& settings);

// The job on its boards, with `run` as the run that prepares them (the
// banner, the file's one check, the serial number file) and sums them up;
// ends it with the exit status of them all: 0 only when every board
// succeeded, else the status the failed ones share, or 1 where their causes
// differ; after a break, the break's.
[[noreturn]] void runProduction(Run& run, const Job& job);

// The one result object of a run with --json that ended before any board.
void tellRunWithoutBoards(Run& run, const RunOutcome& outcome, const std::string& transcript,
                          const std::string& unwrapped);

// The boards a production loop wants over every port at once: --repeat=N
// until N have succeeded, --repeat until stopped.
class WantedBoards final : public BoardClaims {
 public:
  explicit WantedBoards(int most = 0) : most_(most) {}  // 0: no end
  bool wanted() const override { return most_ == 0 || succeeded_.load() < most_; }
  bool claim() override;
  // A board that claimed a place has ended; a failed one leaves its place
  // to another.
  void ended(bool succeeded);

 private:
  int most_;
  std::atomic<int> claimed_{0};  // under way and succeeded
  std::atomic<int> succeeded_{0};
};

// What a port tells of its boards as they go, on its own thread.
class BoardEvents {
 public:
  virtual ~BoardEvents() = default;
  // Where a board's transcript is shown as it comes; null: nowhere.
  virtual ConsoleDevice* shown() { return nullptr; }
  // A step of the board's job, or a record it programmed.
  virtual void progressed(const Run& board, int number) = 0;
  virtual void boardEnded(BoardResult result) = 0;
};

// One port's boards: one, or with --repeat one after another until no more
// are wanted or a break ends it, each with `environment`'s serial device.
void servePort(const PreparedJob& job, const std::string& port, RunEnvironment& environment,
               WantedBoards& wanted, BoardEvents& events);

// What a production line writes beside its console: the JSON lines (null:
// none) and the log. Used by one thread at a time.
struct ResultsSink {
  ConsoleDevice* json = nullptr;
  FileSystem* files = nullptr;
  Machine* machine = nullptr;
  std::string logFile;  // empty: no log
  bool logFailed = false;

  void progress(const PreparedJob& job, const std::string& port, int board,
                const JobProgress& progress);
  void result(const BoardResult& result);
};

}  // namespace romsend
