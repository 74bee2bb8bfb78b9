#pragma once
// The four phases of the conversation with the boot loader, in run order.

#include <string>

namespace romsend {

struct Run;

// Empties the receive buffer, pings until the loader answers "U", sends the
// crystal frequency.
void startConnection(Run& run);
// The 13-character crystal-frequency record; error 6 above 65535 MHz.
std::string buildCrystalRecord(float crystalMhz);
// Erases exactly the flash blocks that hold pages the HEX file touches.
void eraseUsedBlocks(Run& run);
// Sends every data and end record of the checked HEX file, one dot per
// accepted line; address and start records are not sent.
void programmingPass(Run& run);
// Boot vector, status byte, security; closes the port, reports success and
// ends the run.
[[noreturn]] void finishDownload(Run& run);

}  // namespace romsend
