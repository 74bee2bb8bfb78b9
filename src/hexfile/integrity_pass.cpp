#include "hexfile/integrity_pass.h"

#include "run/run.h"

namespace romsend {
// Placeholder until the integrity pass lands.
void integrityPass(Run& run) {
  run.console.printText("Integrity checking .HEX file...");
  run.console.endConsoleLine();
}
}  // namespace romsend
