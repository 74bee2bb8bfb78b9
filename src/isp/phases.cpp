#include "isp/phases.h"

#include "run/run.h"

namespace romsend {
// Placeholders until the conversation lands.
void startConnection(Run&) {}
std::string buildCrystalRecord(float) { return {}; }
void eraseUsedBlocks(Run&) {}
void programmingPass(Run& run) { closeHexFile(run); }
void finishDownload(Run& run) {
  closeEverything(run);
  run.console.printText("Download successfully completed");
  run.console.endConsoleLine();
  endRun(exitSuccess);
}
}  // namespace romsend
