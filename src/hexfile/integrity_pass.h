#pragma once

#include <array>
#include <cstdint>

namespace romsend {

struct Run;

// Flags for the 256-byte flash pages 0..256 touched by data records. Page 256
// is set only by a record that runs past 0xFFFF, which is then refused.
struct PageMap {
  static constexpr int pages = 257;
  std::array<std::int16_t, pages> entry{};
};

// Reads the whole HEX file once and checks every line before anything is
// sent. Returns with run.pageMap filled and the file open again at its start;
// refuses a bad file with its message and ends the run.
void integrityPass(Run& run);

}  // namespace romsend
