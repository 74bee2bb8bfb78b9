#include "serial/serial_error.h"

#include <string>

#include "run/run.h"

namespace romsend {
// Placeholder until serial error handling lands.
void withSerialErrorHandler(Run&, const std::function<void()>& operation) { operation(); }

void fatalErrorReport(Console& console, const RunError& error) {
  console.endConsoleLine();
  console.printText("Error " + std::to_string(error.number) +
                    " at pgm-ctr: " + std::to_string(error.place));
  endRun(exitFailure);
}
}  // namespace romsend
