#pragma once
// The list of the machine's serial ports on the console, so that a user can
// tell which device path is the adapter on the board.

#include <vector>

#include "platform/port_list.h"
#include "run/console.h"

namespace romsend {

// One console line per port: its path, then whatever is known of it (by-id
// name, USB vendor:product, manufacturer, product, serial number), each part
// one console item so that a long entry wraps between parts. A machine
// without ports gets one line saying so.
void printPortList(Console& console, const std::vector<SerialPortInfo>& ports);

}  // namespace romsend
