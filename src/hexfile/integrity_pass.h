#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace romsend {

struct Run;

// Flags for the 256-byte flash pages 0..256 touched by data records, by
// their full address. Page 256 stands for every page beyond the chip; it is
// set only by a record that is then refused.
struct PageMap {
  static constexpr int pages = 257;
  static constexpr long long pageSize = 256;
  std::array<std::int16_t, pages> entry{};

  // Sets the page of a full address; every page beyond the chip's last is
  // the map's last entry, which the capacity check then refuses.
  void mark(long long address) {
    const long long page = address / pageSize;
    entry[static_cast<std::size_t>(page < pages ? page : pages - 1)] = 1;
  }
};

// No HEX file for a 64 KB chip comes near this, a full image in records of
// one byte with comments included; a larger one is refused before it is
// read, so that neither time nor memory goes into a wrong file.
inline constexpr std::uint64_t largestHexFileBytes = 16u * 1024 * 1024;

// Ends the run (exitFileFault) with a message when the open HEX file is
// larger than largestHexFileBytes.
void refuseOversizedHexFile(Run& run);

// Reads the whole HEX file once and checks every line before anything is
// sent. Returns with run.pageMap, run.dataSummary and run.fileImage filled,
// the file closed and run.hexFile reading the checked lines from their
// start, as the same lines with the same numbers; refuses a bad file with
// its message and a line "FILE:LINE:COLUMN: what is wrong", and ends the
// run.
void integrityPass(Run& run);

}  // namespace romsend
