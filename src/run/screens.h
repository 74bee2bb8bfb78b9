#pragma once
// The usage screen, the banner and the text that names the port.

#include <string>

#include "run/console.h"
#include "settings/settings.h"

namespace romsend {

void showUsage(Console& console);
void printBanner(Console& console, const Settings& settings);
// portName ":" formatNumber(baudRate) ",N,8,1", e.g. "com1: 9600,N,8,1".
std::string portOpenText(const Settings& settings);

}  // namespace romsend
