#pragma once
// The chip's flash compared with the checked HEX file, read back with the
// display: a job of its own, and the check at the end of a download.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace romsend {

struct Run;
class Console;

struct ByteDifference {
  long address = 0;
  std::uint8_t chip = 0;
  std::uint8_t file = 0;
  bool operator==(const ByteDifference&) const = default;
};

// "1A30: chip 00, file 7F": one differing byte, as the messages name it.
std::string differenceLine(const ByteDifference& difference);

struct Comparison {
  static constexpr std::size_t differencesKept = 8;  // the first few, to show
  long compared = 0;                                 // every data byte of the file
  long differing = 0;
  std::vector<ByteDifference> firstDifferences;  // in address order

  bool agrees() const { return differing == 0; }
};

// Reads back exactly the ranges that run.fileImage covers and compares them
// byte by byte. Prints `message`, on a line of its own, and a dot for each
// display request. Nothing is written to the chip.
Comparison compareWithChip(Run& run, std::string_view message);

// "Chip and file agree: 36 data bytes compared", or how many differ and the
// first of them, one a line ("1A30: chip 00, file 7F").
void printComparison(Console& console, const Comparison& comparison);

// After the programming pass: compares and returns when the chip holds the
// file; otherwise closes the port, says so and ends the run with
// exitDifference, before anything else is written to the chip.
void verifyDownload(Run& run);

}  // namespace romsend
