#pragma once
// One session of the loader on a pseudo-terminal, in real time: from the
// program's open of the device to its close.

#include <chrono>
#include <csignal>
#include <optional>

#include "platform/clock.h"
#include "pty_transport.h"
#include "simulated_target.h"

namespace romsend::sim {

struct SessionOptions {
  // Echo at once and answer after the work only, instead of at the line rate.
  bool instant = false;
  // Give up after this long without a character from the program.
  std::optional<std::chrono::milliseconds> idleExit;
  // Hang up, as an unplugged adapter would, once this many records have
  // arrived (counted as the faults count them).
  std::optional<unsigned> hangUpAfterRecord;
  // A board taken away and the next fitted after each download, as the
  // program closes the port: nothing answers for this long, then a fresh
  // chip does.
  std::optional<std::chrono::milliseconds> nextBoardGap;
};

enum class SessionEnd { portClosed, stopRequested, idle, hungUp };

// Plays `target` on the pseudo-terminal: the program's characters go into
// it as they come, on `clock`, and every character it sends is written to
// the program when the model says it has arrived. Ends when the device,
// once opened by the program, is closed by it again; when `stop` becomes
// non-zero (a signal handler sets it); when idle; or at the hang-up.
SessionEnd serveSession(PseudoTerminal& pty, SimulatedTarget& target, const SessionOptions& options,
                        const volatile std::sig_atomic_t& stop, Clock& clock);

}  // namespace romsend::sim
