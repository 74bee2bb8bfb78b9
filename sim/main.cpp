// romsend-sim: the boot loader on a pseudo-terminal, for trying the program
// and scripts without a board.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "isp_loader.h"
#include "platform/clock.h"
#include "pty_session.h"
#include "pty_transport.h"
#include "sim_options.h"
#include "simulated_target.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;    // a bad command line
constexpr int kExitFailure = 1;  // no pseudo-terminal, unreadable or unwritable file

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) { stopRequested = 1; }

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll returns at once
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Characters at 115200 baud are 87 us apart; the kernel's default timer
// slack of 50 us is more than half of that.
void preciseWakeUps() {
#ifdef __linux__
  constexpr unsigned long kTimerSlackNanos = 1;
  prctl(PR_SET_TIMERSLACK, kTimerSlackNanos, 0, 0, 0);
#endif
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string_view endName(romsend::sim::SessionEnd end) {
  switch (end) {
    case romsend::sim::SessionEnd::portClosed:
      return "port closed";
    case romsend::sim::SessionEnd::stopRequested:
      return "stopped by signal";
    case romsend::sim::SessionEnd::idle:
      return "idle";
    case romsend::sim::SessionEnd::hungUp:
      return "hung up";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace romsend::sim;
  SimOptions options;
  try {
    options = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.flashFile.empty()) {
      options.loader.flash = flashFromHex(readWhole(options.flashFile));
    }
  } catch (const std::invalid_argument& error) {
    std::cerr << "romsend-sim: " << error.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "romsend-sim: " << error.what() << "\n";
    return kExitFailure;
  }
  if (options.help) {
    std::cout << simUsage();
    return kExitOk;
  }

  try {
    installStopHandlers();
    preciseWakeUps();
    romsend::MonotonicClock clock;
    SimulatedTarget target(clock, options.loader, options.timing);
    for (const auto& [record, delay] : options.lateAnswers) {
      target.setLateAnswer(record, delay, options.lateOvertaken);
    }
    PseudoTerminal pty;
    if (!options.linkPath.empty()) pty.link(options.linkPath);
    std::cout << pty.devicePath() << std::endl;

    SessionEnd end = SessionEnd::portClosed;
    for (unsigned session = 0; session < options.sessions && end == SessionEnd::portClosed;
         ++session) {
      end = serveSession(pty, target, options.session, stopRequested, clock);
      // Where the system does not report each close, the session's end is
      // the close that takes the board away.
      if (options.session.nextBoardGap && pty.watchFd() < 0) target.close();
    }

    const IspLoader& loader = target.loader();
    std::string summary = "session: " + std::string(endName(end)) + "\n" + loader.summary();
    if (options.session.nextBoardGap) {
      summary += "boards taken away: " + std::to_string(target.boardsTaken().size()) + "\n";
    }
    if (!options.imagePath.empty()) {
      for (std::size_t board = 0; board < target.boardsTaken().size(); ++board) {
        writeWhole(options.imagePath + "." + std::to_string(board + 1),
                   flashHex(target.boardsTaken()[board]));
      }
      writeWhole(options.imagePath, loader.flashHex());
    }
    if (!options.summaryPath.empty()) writeWhole(options.summaryPath, summary);
    std::cout << summary << std::flush;
  } catch (const std::exception& error) {
    std::cerr << "romsend-sim: " << error.what() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}
