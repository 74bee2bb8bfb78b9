#include "serial/serial_error.h"

#include <string>
#include <string_view>

#include "run/error_advice.h"
#include "run/run.h"

namespace romsend {

namespace {

// Marks each error the handler takes, on the current console line.
constexpr std::string_view errorMark = "_";

// The explanation of a time-out; the first line continues the line of the
// step that timed out.
constexpr std::string_view timeoutLines[] = {
    "There was a timeout on the serial port -",
    "  check that the target is properly connected,",
    "  (especially check that the handshake lines are at their",
    "   proper levels or are looped back CTS--RTS, DTR--DSR--DCD)",
};

// After the time-out lines, when the port was waiting for CTS or DSR: most
// serial cables of today carry neither.
constexpr std::string_view threeWireAdvice =
    "  or, for a three-wire cable (TxD, RxD and ground only), give --no-handshake";

// Returns only when the failed operation is to run again.
void onSerialError(Run& run, const RunError& error) {
  run.console.printText(errorMark);
  switch (error.number) {
    case err::deviceIoError:
      // A device that has gone away gives nothing to read again.
      if (run.port.lost()) throw error;
      return;
    case err::deviceTimeout:
      for (std::string_view line : timeoutLines) {
        run.console.printText(line);
        run.console.endConsoleLine();
      }
      if (run.port.lineUse().awaitsAny()) {
        run.console.printText(threeWireAdvice);
        run.console.endConsoleLine();
      }
      closeHexFile(run);
      endRun(exitFailure);
    default:
      throw error;
  }
}

}  // namespace

SerialErrorSpan::SerialErrorSpan(Run& run) : run_(run) {
  run_.serialErrorHandler = SerialErrorHandlerState{.inForce = true, .handling = false};
}

SerialErrorSpan::~SerialErrorSpan() { run_.serialErrorHandler = SerialErrorHandlerState{}; }

void SerialErrorSpan::attempt(const std::function<void()>& operation) {
  SerialErrorHandlerState& state = run_.serialErrorHandler;
  for (;;) {
    try {
      operation();
      return;
    } catch (const RunError& error) {
      if (!state.inForce || state.handling) throw;
      state.handling = true;
      onSerialError(run_, error);
      state.handling = false;
    }
  }
}

void withSerialErrorHandler(Run& run, const std::function<void()>& operation) {
  SerialErrorSpan span(run);
  span.attempt(operation);
}

void fatalErrorReport(Console& console, const RunError& error, const Settings& settings,
                      const std::string& nextStep) {
  console.endConsoleLine();
  console.printText("Error " + std::to_string(error.number) +
                    " at pgm-ctr: " + std::to_string(error.place));
  std::vector<std::string> advice = adviceFor(error, settings);
  if (!nextStep.empty() && advice.size() > 1) advice.back() = nextStep;
  if (!advice.empty()) console.endConsoleLine();
  for (const std::string& line : advice) printWrapped(console, line);
  endRun(exitFailure);
}

}  // namespace romsend
