#include "isp/compare.h"

#include <cstdio>
#include <string>

#include "isp/display.h"
#include "run/run.h"

namespace romsend {

std::string differenceLine(const ByteDifference& difference) {
  char text[40];
  std::snprintf(text, sizeof text, "%04lX: chip %02X, file %02X", difference.address,
                difference.chip, difference.file);
  return text;
}

namespace {

void printDifferences(Console& console, std::string_view lead, const Comparison& comparison) {
  console.printText(std::string(lead) + std::to_string(comparison.differing) + " of " +
                    std::to_string(comparison.compared) + " data bytes:");
  console.endConsoleLine();
  for (const ByteDifference& difference : comparison.firstDifferences) {
    console.printText(differenceLine(difference));
    console.endConsoleLine();
  }
}

}  // namespace

Comparison compareWithChip(Run& run, std::string_view message) {
  if (run.console.column() != 0) run.console.endConsoleLine();
  run.console.printText(message);
  Comparison comparison;
  for (const FlashRange& range : run.fileImage.ranges()) {
    const std::vector<std::uint8_t> chip = displayFlash(run, range);
    for (long address = range.first; address <= range.last; ++address) {
      const auto inChip = chip[static_cast<std::size_t>(address - range.first)];
      const auto inFile = static_cast<std::uint8_t>(run.fileImage.at(address));
      ++comparison.compared;
      if (inChip == inFile) continue;
      ++comparison.differing;
      if (comparison.firstDifferences.size() < Comparison::differencesKept) {
        comparison.firstDifferences.push_back({address, inChip, inFile});
      }
    }
  }
  return comparison;
}

void printComparison(Console& console, const Comparison& comparison) {
  if (comparison.agrees()) {
    console.printText("Chip and file agree: " + std::to_string(comparison.compared) +
                      " data bytes compared");
    console.endConsoleLine();
    return;
  }
  printDifferences(console, "Chip and file differ in ", comparison);
}

void verifyDownload(Run& run) {
  const Comparison comparison = compareWithChip(run, "Verifying...");
  if (comparison.agrees()) return;
  closeHexFile(run);
  run.console.endConsoleLine();
  printDifferences(run.console, "Verify failed: chip and file differ in ", comparison);
  run.console.printText("Boot vector, status byte and security bits were left as they were.");
  run.console.endConsoleLine();
  endRun(exitDifference);
}

}  // namespace romsend
