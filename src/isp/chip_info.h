#pragma once
// Asking the chip: the values its boot loader reads out, and what they mean.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "isp/exchange.h"

namespace romsend {

struct Run;
struct Settings;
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

// The ids a chip gave, where it was asked for them.
struct ChipIds {
  std::optional<int> manufacturer;
  std::optional<int> device;
  bool operator==(const ChipIds&) const = default;
};

// Whether a run reads each chip's ids after the ping and holds them against
// the chip the words name: for several boards, serial numbers and results
// for a script, where a wrong chip must not pass unseen.
bool checksChipIds(const Settings& settings);

// Where the settings ask for it: reads the chip's ids (the reads --info
// makes) into run.chipIds and checks them (checkChipIds).
void identifyChip(Run& run);
// The ids of run.chipValues taken into run.chipIds (--info has read them);
// then, where the settings ask for it, a chip that is not the one the words
// name, or whose ids cannot be read, ends the run with a message that names
// both (exitFailure).
void checkChipIds(Run& run);

// "15 C2", the manufacturer's id and the device's ("??" for one the chip
// did not give); empty where none was asked.
std::string chipIdsText(const ChipIds& ids);

}  // namespace romsend
