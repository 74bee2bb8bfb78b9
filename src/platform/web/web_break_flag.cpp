#include <emscripten/emscripten.h>

#include <csignal>

#include "platform/break_flag.h"

EM_JS(int, romsend_stop_requested, (), { return romsendWeb.stopRequested() ? 1 : 0; });

namespace romsend {

// The page's Stop button is the break key. The run ends as after Ctrl+C,
// with its exit status.
SignalBreakFlag::SignalBreakFlag() = default;

int SignalBreakFlag::pendingSignal() const { return romsend_stop_requested() != 0 ? SIGINT : 0; }

}  // namespace romsend
