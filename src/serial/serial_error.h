#pragma once
// onSerialError: the serial link's one error handler, in force only over the
// opening of the port and the reads of reply collection. Everything else goes
// to the fatal report.

#include <functional>

#include "run/run_error.h"

namespace romsend {

struct Run;
class Console;
struct Settings;

struct SerialErrorHandlerState {
  bool inForce = false;
  bool handling = false;
};

// One span with onSerialError in force: from construction to destruction.
// Spans never nest.
class SerialErrorSpan {
 public:
  explicit SerialErrorSpan(Run& run);
  ~SerialErrorSpan();
  SerialErrorSpan(const SerialErrorSpan&) = delete;
  SerialErrorSpan& operator=(const SerialErrorSpan&) = delete;

  // Runs `operation`; an error it raises goes to onSerialError, which prints
  // "_" and then runs the operation again from its start (error 57, as often
  // as it happens), prints the four time-out lines and ends the run (24), or
  // rethrows the error towards the fatal report (anything else). An error
  // raised while the handler is at work is rethrown as it is.
  void attempt(const std::function<void()>& operation);

 private:
  Run& run_;
};

// Runs `operation` as one span with onSerialError in force.
void withSerialErrorHandler(Run& run, const std::function<void()>& operation);

// The fatal error report: ends the console line, prints
// "Error <n> at pgm-ctr: <place>", then on lines of their own what failed,
// on which port or file of `settings`, and what to do (`nextStep`, where
// the caller knows better); ends the run with exitFailure.
[[noreturn]] void fatalErrorReport(Console& console, const RunError& error,
                                   const Settings& settings, const std::string& nextStep = {});

}  // namespace romsend
