#pragma once
// What the data records of a checked file write into the flash, in brief.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace romsend {

struct DataSummary {
  static constexpr long noAddress = -1;  // the addresses of a file without data
  long dataBytes = 0;                    // distinct flash bytes written
  long lowestAddress = noAddress;
  long highestAddress = noAddress;

  bool empty() const { return dataBytes == 0; }
  bool operator==(const DataSummary&) const = default;
};

// Adds up the data records of one pass; a byte given twice the same value
// counts once.
class DataTally {
 public:
  explicit DataTally(long capacity);
  // The bytes `values` from `first` on, all below the capacity. Returns the
  // address of the first one that an earlier record gave another value, and
  // adds nothing from there on: which of the two the chip should hold, no
  // one can tell.
  std::optional<long> add(long first, std::span<const std::int16_t> values);
  const DataSummary& summary() const { return summary_; }

 private:
  static constexpr std::int16_t unwritten = -1;
  std::vector<std::int16_t> written_;  // the value at each address, or unwritten
  DataSummary summary_;
};

class Console;
// "Data bytes: 1170, lowest address 0000, highest address 0491", or
// "Data bytes: none", as one console line.
void printDataSummary(Console& console, const DataSummary& summary);

}  // namespace romsend
