#pragma once
// What the data records of a checked file write into the flash, in brief.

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

// Adds up the data records of one pass; a byte written twice counts once.
class DataTally {
 public:
  explicit DataTally(long capacity);
  // `count` bytes from `first` on, all below the capacity.
  void add(long first, long count);
  const DataSummary& summary() const { return summary_; }

 private:
  std::vector<bool> written_;
  DataSummary summary_;
};

class Console;
// "Data bytes: 1170, lowest address 0000, highest address 0491", or
// "Data bytes: none", as one console line.
void printDataSummary(Console& console, const DataSummary& summary);

}  // namespace romsend
