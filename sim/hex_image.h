#pragma once
// HEX files to download, for the benchmarks and the tests.

#include <string>

namespace romsend::sim {

// Fills the first `size` bytes of the flash with records of `perRecord` data
// bytes (the last one shorter where they do not divide), then the end
// record; LF line ends. No data byte below `paddingFrom` is FF, so the
// chip's image shows every one; from there on every byte is FF, the fill
// that srec_cat -fill or a linker's fill option writes behind a program.
std::string filledHexImage(unsigned perRecord, unsigned size = 0x10000,
                           unsigned paddingFrom = 0x10000);

}  // namespace romsend::sim
