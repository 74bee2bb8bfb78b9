#pragma once
// onSerialError: the serial link's one error handler, in force only over the
// opening of the port and the reads of reply collection. Everything else goes
// to the fatal report.

#include <functional>

#include "run/run_error.h"

namespace romsend {

struct Run;
class Console;

struct SerialErrorHandlerState {
  bool inForce = false;
  bool handling = false;
};

// Runs `operation` as one span with onSerialError in force. The handler
// prints "_" for each error it takes; error 57 runs the operation again from
// its start, as often as it happens; error 24 prints the four time-out lines
// and ends the run; any other error, or one raised while the handler is at
// work, is rethrown towards the fatal report.
void withSerialErrorHandler(Run& run, const std::function<void()>& operation);

// The fatal error report: ends the console line, prints
// "Error <n> at pgm-ctr: <place>" and ends the run with exitFailure.
[[noreturn]] void fatalErrorReport(Console& console, const RunError& error);

}  // namespace romsend
