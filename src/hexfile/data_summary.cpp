#include "hexfile/data_summary.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "run/console.h"

namespace romsend {

DataTally::DataTally(long capacity) : written_(static_cast<std::size_t>(capacity), unwritten) {}

std::optional<long> DataTally::add(long first, std::span<const std::int16_t> values) {
  if (values.empty()) return std::nullopt;
  long address = first;
  for (const std::int16_t value : values) {
    std::int16_t& held = written_[static_cast<std::size_t>(address)];
    if (held != unwritten && held != value) return address;
    if (held == unwritten) ++summary_.dataBytes;
    held = value;
    summary_.lowestAddress = summary_.lowestAddress == DataSummary::noAddress
                                 ? address
                                 : std::min(summary_.lowestAddress, address);
    summary_.highestAddress = std::max(summary_.highestAddress, address);
    ++address;
  }
  return std::nullopt;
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
