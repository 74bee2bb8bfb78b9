#pragma once
// One session of the loader on a pseudo-terminal, in real time: from the
// program's open of the device to its close.

#include <chrono>
#include <csignal>
#include <optional>

#include "isp_loader.h"
#include "platform/clock.h"
#include "pty_transport.h"
#include "simulated_target.h"

namespace romsend::sim {

struct SessionOptions {
  ProgrammingTime timing;
  // Give up after this long without a character from the program.
  std::optional<std::chrono::milliseconds> idleExit;
};

enum class SessionEnd { portClosed, stopRequested, idle };

// Echoes at once and answers after the programming time. Ends when the
// device, once opened by the program, is closed by it again; when `stop`
// becomes non-zero (a signal handler sets it); or when idle.
SessionEnd serveSession(PseudoTerminal& pty, IspLoader& loader, const SessionOptions& options,
                        const volatile std::sig_atomic_t& stop, Clock& clock);

}  // namespace romsend::sim
