#pragma once

#include <array>
#include <cstdint>

namespace romsend {

struct Run;

// Flags for the 256-byte flash pages 0..256 touched by data records, by
// their full address. Page 256 stands for every page beyond the chip; it is
// set only by a record that is then refused.
struct PageMap {
  static constexpr int pages = 257;
  std::array<std::int16_t, pages> entry{};
};

// Reads the whole HEX file once and checks every line before anything is
// sent. Returns with run.pageMap, run.dataSummary and run.fileImage filled,
// the file closed and run.hexFile reading the bytes the pass consumed from
// their start; refuses a bad file with its message and ends the run.
void integrityPass(Run& run);

}  // namespace romsend
