#include "run/gang.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "run/results.h"

namespace romsend {

namespace {

// Whatever a port has news of rings it: the drawing thread sleeps until
// then. A board rings at a step, when its programming has come another per
// cent, and as it ends; never for each record.
class Doorbell {
 public:
  void ring() {
    {
      const std::lock_guard lock(mutex_);
      ++rings_;
    }
    rung_.notify_one();
  }
  // Returns once it has rung since the last return.
  void awaitRing() {
    std::unique_lock lock(mutex_);
    rung_.wait(lock, [this] { return rings_ != answered_; });
    answered_ = rings_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable rung_;
  std::uint64_t rings_ = 0;
  std::uint64_t answered_ = 0;
};
// A line kept up to date in place must never wrap: the cursor would lose
// count of the lines.
constexpr std::size_t longestLiveLine = consoleWidth - 1;
constexpr std::string_view cursorUp = "\x1b[";
constexpr std::string_view cursorUpEnd = "A";
constexpr std::string_view eraseLine = "\r\x1b[2K";

// What one port's thread hands the drawing thread. Its news go under its
// own lock, which only these two threads take, and only at a step, never
// for a record; how far a board has come is read without one.
class PortSlot final : public BoardEvents {
 public:
  PortSlot(const PreparedJob& job, std::string port, Doorbell& doorbell)
      : job_(job), port_(std::move(port)), doorbell_(doorbell) {}

  const std::string& port() const { return port_; }

  void progressed(const Run& board, int number) override {
    const JobStep step = board.progress.step;
    const int percent = percentDone(board.progress);
    sent_.store(board.progress.recordsSent, std::memory_order_relaxed);
    toSend_.store(board.progress.recordsToSend, std::memory_order_relaxed);
    const bool newStep = step != step_.load(std::memory_order_relaxed) ||
                         number != board_.load(std::memory_order_relaxed);
    if (!newStep && percent == percent_) return;
    percent_ = percent;
    if (newStep) {
      step_.store(step, std::memory_order_relaxed);
      board_.store(number, std::memory_order_relaxed);
      const std::lock_guard lock(mutex_);
      steps_.push_back(progressJson(job_, port_, number, board.progress));
    }
    doorbell_.ring();
  }
  void boardEnded(BoardResult result) override {
    {
      const std::lock_guard lock(mutex_);
      ended_.push_back(std::move(result));
    }
    doorbell_.ring();
  }

  // The news since the last look: the steps as JSON lines, the boards ended.
  void take(std::vector<std::string>& steps, std::vector<BoardResult>& ended) {
    const std::lock_guard lock(mutex_);
    steps.swap(steps_);
    ended.swap(ended_);
    steps_.clear();
    ended_.clear();
  }

  // The port's line: what its board does now, or what the last one came to.
  std::string line(const BoardResult* last, int ok, int failed) const {
    std::string text = port_ + "  ";
    const bool counts = job_.settings.repeat;
    const int board = board_.load(std::memory_order_relaxed);
    if (last != nullptr && (finished_.load() || last->board == board)) {
      text += (counts ? "board " + std::to_string(last->board) + ": " : "") + resultText(*last);
    } else {
      JobProgress shown;
      shown.step = step_.load(std::memory_order_relaxed);
      shown.recordsSent = sent_.load(std::memory_order_relaxed);
      shown.recordsToSend = toSend_.load(std::memory_order_relaxed);
      if (counts && shown.step != JobStep::awaitingBoard)
        text += "board " + std::to_string(board) + ": ";
      text += phaseName(shown.step);
      if (shown.step == JobStep::programming)
        text += " " + std::to_string(percentDone(shown)) + "%";
    }
    if (counts) text += "  (" + std::to_string(ok) + " ok, " + std::to_string(failed) + " failed)";
    if (text.size() > longestLiveLine) text.resize(longestLiveLine);
    return text;
  }

  void finish() {
    finished_.store(true);
    doorbell_.ring();
  }
  bool finished() const { return finished_.load(); }

 private:
  const PreparedJob& job_;
  std::string port_;
  Doorbell& doorbell_;
  int percent_ = -1;  // the port's own thread's alone
  std::mutex mutex_;
  std::vector<std::string> steps_;
  std::vector<BoardResult> ended_;
  std::atomic<JobStep> step_{JobStep::starting};
  std::atomic<int> board_{0};
  std::atomic<long> sent_{0};
  std::atomic<long> toSend_{0};
  std::atomic<bool> finished_{false};
};

// What the drawing thread keeps of each port.
struct PortView {
  std::vector<BoardResult> results;
  int ok = 0;
  int failed = 0;
};

}  // namespace

std::vector<BoardResult> serveAtOnce(Run& run, const PreparedJob& job,
                                     const std::vector<std::string>& ports, WantedBoards& wanted,
                                     ResultsSink& sink) {
  RunEnvironment& shared = run.environment;
  ConsoleDevice& screen = shared.console;
  const bool inPlace = screen.isTerminal();
  Console console(screen, neverBreak());

  Doorbell doorbell;
  std::vector<std::unique_ptr<PortSlot>> slots;
  std::vector<std::unique_ptr<SerialDevice>> devices;
  std::vector<PortView> views(ports.size());
  for (const std::string& port : ports) {
    slots.push_back(std::make_unique<PortSlot>(job, port, doorbell));
    devices.push_back(shared.devices.makeFor(port));
  }

  std::vector<std::exception_ptr> failures(ports.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto serve = [&, i] {
      Clock* deviceClock = shared.devices.clockFor(ports[i]);
      RunEnvironment own{noConsole(),   shared.breakFlag,
                         shared.files,  deviceClock != nullptr ? *deviceClock : shared.clock,
                         *devices[i],   shared.ports,
                         noConsole(),   shared.devices,
                         shared.machine, shared.variables};
      try {
        servePort(job, ports[i], own, wanted, *slots[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
      slots[i]->finish();
    };
    try {
      threads.emplace_back(serve);
    } catch (const std::system_error&) {
      // A build without threads (the browser's, which has one port): the
      // port is served here, before the drawing.
      serve();
    }
  }

  std::vector<std::string> lastDrawn;
  const auto draw = [&] {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const BoardResult* last = views[i].results.empty() ? nullptr : &views[i].results.back();
      lines.push_back(slots[i]->line(last, views[i].ok, views[i].failed));
    }
    if (lines == lastDrawn) return;
    std::string text;
    if (!lastDrawn.empty()) {
      text += std::string(cursorUp) + std::to_string(lastDrawn.size()) + std::string(cursorUpEnd);
    }
    for (const std::string& line : lines) text += std::string(eraseLine) + line + "\n";
    screen.write(text);
    lastDrawn = std::move(lines);
  };
  const auto takeNews = [&] {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      std::vector<std::string> steps;
      std::vector<BoardResult> ended;
      slots[i]->take(steps, ended);
      for (const std::string& step : steps) {
        if (sink.json != nullptr) sink.json->write(step + "\n");
      }
      for (BoardResult& result : ended) {
        sink.result(result);
        (result.succeeded() ? views[i].ok : views[i].failed) += 1;
        if (!inPlace) console.printFinalLine(boardResultLine(result, job.settings.repeat));
        views[i].results.push_back(std::move(result));
      }
    }
  };

  for (;;) {
    const bool allFinished =
        std::all_of(slots.begin(), slots.end(), [](const auto& slot) { return slot->finished(); });
    takeNews();
    if (inPlace) draw();
    if (allFinished) break;
    doorbell.awaitRing();
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  std::vector<BoardResult> results;
  for (PortView& view : views) {
    for (BoardResult& result : view.results) results.push_back(std::move(result));
  }
  return results;
}

}  // namespace romsend
