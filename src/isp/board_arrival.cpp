#include "isp/board_arrival.h"

#include <chrono>
#include <string>

#include "isp/commands.h"
#include "run/board_lines.h"
#include "run/run.h"
#include "serial/serial_port.h"

namespace romsend {

namespace place {
inline constexpr Place awaitOpen = 424;
inline constexpr Place quietPing = 425;
}  // namespace place

namespace {

// A quiet ping every half second: each waits this long for its answer.
constexpr Clock::Duration pingInterval = std::chrono::milliseconds(500);
// A board that has answered no ping for this long has been taken away.
constexpr Clock::Duration goneAfter = std::chrono::seconds(1);

// The loop ends where no board is wanted any more: before a job begins.
void endUnlessWanted(Run& run) {
  if (run.claims != nullptr && !run.claims->wanted()) endRun(exitSuccess);
}

bool portMissing(const RunError& error) {
  return error.number == err::deviceUnavailable && error.subject == Subject::port;
}

// The port opened, and the board's enter sequence played: where the leave
// sequence has reset the board before into its program, silence would
// prove nothing, so it is put into its boot loader again and only a board
// that has gone stops answering.
void openWhenThere(Run& run, std::string_view portOpenText) {
  withSerialErrorHandler(run, [&] {
    for (;;) {
      try {
        run.port.openPort(portOpenText, place::awaitOpen);
        return;
      } catch (const RunError& error) {
        // An adapter on the board goes with the board: its port comes back
        // with the next one.
        if (!portMissing(error)) throw;
      }
      endUnlessWanted(run);
      run.port.sleepUntil(run.clock.now() + pingInterval);
    }
  });
  enterBootLoader(run);
}

enum class Ping { answered, silent, portGone };

// One "U", and its answer awaited for half a second at most; the next may
// go no sooner. Nothing is printed, nothing paid from the budget.
Ping pingQuietly(Run& run) {
  const Clock::Duration next = run.clock.now() + pingInterval;
  try {
    if (run.port.lost()) return Ping::portGone;
    drainInput(run);
    run.port.writeText(command::autobaudPing.record, place::quietPing);
    const std::int64_t ticks = pauseTicks(std::chrono::duration<double>(pingInterval).count());
    if (waitResponse(run, {.sent = 1, .echo = 0, .ticks = ticks}) &&
        run.responseChar == std::string(1, command::autobaudPing.acceptedReply)) {
      return Ping::answered;
    }
  } catch (const RunError& error) {
    if (!run.port.lost()) throw;
    return Ping::portGone;
  }
  run.port.sleepUntil(next);
  return Ping::silent;
}

// Whether the board answers a quiet ping within `span`.
Ping answersWithin(Run& run, Clock::Duration span) {
  const Clock::Duration until = run.clock.now() + span;
  while (run.clock.now() < until) {
    const Ping ping = pingQuietly(run);
    if (ping != Ping::silent) return ping;
  }
  return Ping::silent;
}

void awaitBoardGone(Run& run, std::string_view portOpenText) {
  for (;;) {
    const Ping ping = answersWithin(run, goneAfter);
    if (ping == Ping::silent) return;
    if (ping == Ping::portGone) {
      run.port.closePort();
      openWhenThere(run, portOpenText);
      return;
    }
    endUnlessWanted(run);
  }
}

}  // namespace

void awaitBoard(Run& run, std::string_view portOpenText) {
  run.progress.step = JobStep::awaitingBoard;
  openWhenThere(run, portOpenText);
  if (run.arrival == BoardArrival::afterAnother) {
    awaitBoardGone(run, portOpenText);
    enterBootLoader(run);
  }
  for (;;) {
    endUnlessWanted(run);
    const Ping ping = pingQuietly(run);
    if (ping == Ping::answered) break;
    if (ping == Ping::portGone) {
      run.port.closePort();
      openWhenThere(run, portOpenText);
    }
  }
  // Every place taken by boards under way: this one waits for one of them
  // to fail, or for the loop to end.
  while (run.claims != nullptr && !run.claims->claim()) {
    endUnlessWanted(run);
    run.port.sleepUntil(run.clock.now() + pingInterval);
  }
  run.progress.step = JobStep::starting;
}

}  // namespace romsend
