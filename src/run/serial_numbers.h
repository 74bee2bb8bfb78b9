#pragma once
// A serial number for each board of a production line: taken from a file
// that holds the next one, never one twice, across boards at once, runs,
// crashes and power cuts, and written into that board's copy of the checked
// image under the rules of the file's own data.

#include <string>

namespace romsend {

struct Run;
struct Settings;

// The file that holds the next number (--serial-file, else
// romsend-serial.txt in the current folder), and the lock file beside it.
std::string serialFileOf(const Settings& settings);
std::string serialLockFileOf(const Settings& settings);

// Before any port opens, with the file checked: where the number goes must
// lie in the chip and hold nothing of the file's but FF (exitBadCommandLine,
// exitFileFault with the address). With --serial-start the file is made,
// and refused where it exists; without, it must be there and hold a number
// that fits (exitFileFault, naming the file). Never creates it otherwise.
void prepareSerialNumbers(Run& run);

// On a board whose chip has answered and whose ids matched, just before its
// first erase: under the lock file, the number is read and the file
// advanced to the next (a new file, on the disk, renamed over the old one)
// before anything of the number reaches the chip. The number is then this
// board's, used up whatever becomes of the board (run.serialNumber); its
// bytes go into run.fileImage and their pages into run.pageMap. A missing
// file, one that holds no number, or a number too large: a message, and the
// run ends (exitFileFault) with no number taken.
void takeSerialNumber(Run& run);

}  // namespace romsend
