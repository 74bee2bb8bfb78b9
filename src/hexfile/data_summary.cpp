#include "hexfile/data_summary.h"

#include <algorithm>
#include <cstddef>

namespace romsend {

DataTally::DataTally(long capacity) : written_(static_cast<std::size_t>(capacity), false) {}

void DataTally::add(long first, long count) {
  if (count <= 0) return;
  const long last = first + count - 1;
  for (long address = first; address <= last; ++address) {
    const auto at = static_cast<std::size_t>(address);
    if (written_[at]) continue;
    written_[at] = true;
    ++summary_.dataBytes;
  }
  summary_.lowestAddress = summary_.lowestAddress == DataSummary::noAddress
                               ? first
                               : std::min(summary_.lowestAddress, first);
  summary_.highestAddress = std::max(summary_.highestAddress, last);
}

}  // namespace romsend
