#include "serial/replies.h"

#include "run/run.h"

namespace romsend {
// Placeholder until reply collection lands.
void drainInput(Run& run) { run.responseChar.clear(); }
void waitResponse(Run& run) { drainInput(run); }
void readReply(Run& run) { run.readBuffer.clear(); }
}  // namespace romsend
