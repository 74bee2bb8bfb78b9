#include "run/board_lines.h"

#include "run/run.h"
#include "serial/line_sequence.h"

namespace romsend {

void planBoardLines(Run& run) {
  const Settings& settings = run.settings;
  // A line that a sequence drives belongs to the board: it is not raised
  // as the port opens, and its partner is not awaited.
  const auto driven = [&run](ModemLine line) {
    return names(run.enterLines, line) || names(run.leaveLines, line);
  };
  const bool dtr = driven(ModemLine::dtr);
  const bool rts = driven(ModemLine::rts);
  run.port.setLineUse(LineUse{.raiseDtr = !dtr,
                              .raiseRts = !rts,
                              .awaitDsr = !settings.noHandshake && !dtr,
                              .awaitCts = !settings.noHandshake && !rts});
}

void enterBootLoader(Run& run) { run.port.playLines(run.enterLines); }

void leaveBootLoader(Run& run) {
  if (run.leaveLines.empty() || !run.port.isOpen() || run.port.lost()) return;
  // A break already asked for ends it before its first step.
  run.port.playLines(run.leaveLines);
}

}  // namespace romsend
