#pragma once
// The records of a packed download: the checked bytes by address, joined
// into records as long as the loader takes, rather than the file's own
// lines. Built from the image alone, so that any image (one with bytes
// patched in, too) packs by the same rules.

#include <vector>

#include "hexfile/file_image.h"
#include "hexfile/hex_line.h"
#include "settings/settings.h"

namespace romsend {

// A record never crosses a multiple of this: the T89C51RD2's loader takes a
// record only within one 128-byte page of its flash. Harmless for a loader
// without pages.
inline constexpr long loaderPageSize = 128;
// The most data bytes a packed record holds: the T89C51RD2's limit.
inline constexpr int mostPackedBytes = 128;

struct PackedRecord {
  FlashRange range;      // the flash it writes
  float lineNumber = 0;  // the HEX file's line that gives its first byte
  HexLine text{};        // as it goes to the loader
};

// The most data bytes a packed record holds for this download: --pack=N,
// else the chip's own default; 0 with --no-pack, or where the chip's files
// go as they are.
int packLimitFor(const Settings& settings);

// The image's data in records of at most `limit` bytes (1 to
// mostPackedBytes) of consecutive addresses, each within one loader page, in
// address order. A page that lies in one of `erased` and in which every
// byte the image gives is FF is left out: the erase made it so already.
std::vector<PackedRecord> packRecords(const FileImage& image, int limit,
                                      const std::vector<FlashRange>& erased);

}  // namespace romsend
