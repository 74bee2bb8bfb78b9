#include "isp/exchange.h"

#include "run/run.h"

namespace romsend {
// Placeholders until the command exchange lands.
void exchangeCommand(Run&, const IspExchange&, Place) {}
void countRetry(Run&) {}
}  // namespace romsend
