#pragma once
// HEX files to download, for the benchmarks and the tests.

#include <string>

namespace romsend::sim {

// Fills the first `size` bytes of the flash with records of `perRecord` data
// bytes (the last one shorter where they do not divide), then the end
// record; LF line ends. No data byte is FF, so the chip's image shows every
// one.
std::string filledHexImage(unsigned perRecord, unsigned size = 0x10000);

}  // namespace romsend::sim
