#include "platform/machine.h"

namespace romsend {

// A page is told no name of the machine it runs on.
std::string SystemMachine::name() { return {}; }

}  // namespace romsend
