#pragma once
// The four phases of the conversation with the boot loader, in run order.

#include <string>

#include "isp/commands.h"
#include "run/run_error.h"

namespace romsend {

struct Run;
struct PageMap;
class Console;

// Empties the receive buffer and pings until the loader answers "U".
void pingLoader(Run& run);
// Tells the loader the crystal frequency.
void sendCrystalFrequency(Run& run);
// Both, as a download starts.
void startConnection(Run& run);
// The 13-character crystal-frequency record; error 6 above 65535 MHz.
std::string buildCrystalRecord(float crystalMhz);
// Whether the block holds a page the HEX file touches.
bool blockInUse(const PageMap& pageMap, const FlashBlock& block);
// Erases exactly the flash blocks that hold pages the HEX file touches.
void eraseUsedBlocks(Run& run);
// What eraseUsedBlocks would erase, as one console line.
void printErasePlan(Console& console, const PageMap& pageMap);
// The full chip erase, with its long wait for the answer.
void eraseWholeChip(Run& run);
// Sends every data and end record of the checked HEX file, one dot per
// accepted line; address and start records are not sent. Where the
// download packs (--pack, the T89C51RD2), sends the checked bytes instead,
// in records of up to the pack limit within the loader's pages, leaving
// out pages of erased blocks that the file fills with FF alone, then the
// end record.
void programmingPass(Run& run);
// Writes a read command once, on its own message, and takes the answer into
// run.readBuffer. Never retried, never judged as a bad reply.
void sendReadCommand(Run& run, const IspExchange& read, Place at);
// Boot vector, status byte, security; closes the port, reports success and
// ends the run.
[[noreturn]] void finishDownload(Run& run);

}  // namespace romsend
