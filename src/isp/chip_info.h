#pragma once
// Asking the chip: the values its boot loader reads out, and what they mean.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "isp/exchange.h"

namespace romsend {

struct Run;
class Console;

enum class ChipValue { manufacturerId, deviceId, bootVector, statusByte, securityBits };

// One value the loader reads out with a read record (type 05).
struct ChipRead {
  ChipValue value;
  std::string_view name;  // as the listing shows it
  IspExchange command;    // message (may be empty) and record
};

// What a read gave: a value, a refusal by a security bit ("L" or "P"), or
// an answer that holds neither.
struct ReadResult {
  enum class Kind { value, refused, unreadable };
  ChipValue what;
  std::string_view name;
  Kind kind = Kind::unreadable;
  int value = 0;
};

// The answer of the read record `record` as ReadBuffer holds it: the echo,
// then two upper-case hexadecimal digits and "." (or "L" or "P").
ReadResult readResultOf(const ChipRead& read, std::string_view readBuffer);

// Everything a chip tells about itself, in the order it is asked.
const std::vector<ChipRead>& allChipReads();
// What says whether the chip starts the user program after reset.
const std::vector<ChipRead>& startupReads();

// Sends each read once, on one console line of their messages, and returns
// what each gave. Nothing is written to the chip.
std::vector<ReadResult> readChipValues(Run& run, const std::vector<ChipRead>& reads);

// One line a value with what it means, then whether the chip runs the user
// program after reset where that is known. Returns false when an answer
// held neither a value nor a refusal.
bool printChipValues(Console& console, std::span<const ReadResult> results);

}  // namespace romsend
