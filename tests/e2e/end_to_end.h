#pragma once
// What the end-to-end tests share: where the binaries and the examples are,
// and the lines a download of examples/blink.hex prints, laid out by the
// console's own rules.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace romsend::testing {

inline const std::string binaries = ROMSEND_BINARY_DIR;
inline const std::string examples = std::string(ROMSEND_SOURCE_DIR) + "/examples/";

// romsend-sim with `options`, its flash written to `image` at the end.
std::vector<std::string> simCommand(const std::filesystem::path& image,
                                    std::vector<std::string> options = {});

// The device romsend-sim names on its first line, once it has started; a
// sim that names none fails the test (it throws).
std::string simulatedDevice(ChildProcess& sim);

// The console lines of a download of blink.hex up to the integrity check,
// at 57600 baud and 11.0592 MHz unless told otherwise: how they wrap
// depends on the length of the port's name.
std::string opening(const std::string& port, const std::string& baud = "57600");

// The records of a HEX text: one dot each in the programming line.
std::size_t recordLines(const std::string& hex);

// What a download of `hex` into a fresh chip prints after the opening
// lines, and the chip then holds the file and is set to run it; how the
// chip holds it, from romsend-sim's image and summary.
std::string freshChipDownload(const std::string& hex);
void expectChipHolds(const Finished& served, const std::filesystem::path& image,
                     const std::string& hex);

// A download that the simulated chip never answers, interrupted once its
// opening lines are out and the first ping waits: it ends with 130, the
// open line ended, and the chip sees the port closed.
void expectCtrlCEndsTheWaitingPing(ChildProcess& romsend, ChildProcess& sim,
                                   const std::string& expectedOpening);

// The child's lines up to and with the first that holds `marker`; less when
// it has not come within `limit`.
std::string linesUntil(ChildProcess& child, const std::string& marker,
                       std::chrono::milliseconds limit);

}  // namespace romsend::testing
