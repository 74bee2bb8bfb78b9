#include "hexfile/data_summary.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "run/console.h"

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

void printDataSummary(Console& console, const DataSummary& summary) {
  if (summary.empty()) {
    console.printText("Data bytes: none");
  } else {
    char text[80];
    std::snprintf(text, sizeof text, "Data bytes: %ld, lowest address %04lX, highest address %04lX",
                  summary.dataBytes, summary.lowestAddress, summary.highestAddress);
    console.printText(text);
  }
  console.endConsoleLine();
}

}  // namespace romsend
