#include "isp/answer_doubt.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "isp/commands.h"
#include "isp/compare.h"
#include "isp/display.h"
#include "isp/exchange.h"
#include "run/run.h"
#include "settings/chip_table.h"

namespace romsend {

namespace place {
inline constexpr Place programmingAgain = 421;
}  // namespace place

namespace {

constexpr std::uint8_t erasedByte = 0xFF;
// How many of a record's differing bytes the message names.
constexpr std::size_t differencesNamed = 8;

// The flash the records write, in address order, records that touch or
// overlap joined: one display request covers many records.
std::vector<FlashRange> rangesOf(const std::vector<RecordInDoubt>& records) {
  std::vector<FlashRange> ranges;
  for (const RecordInDoubt& record : records) ranges.push_back(record.range);
  std::sort(ranges.begin(), ranges.end(),
            [](const FlashRange& a, const FlashRange& b) { return a.first < b.first; });
  std::vector<FlashRange> joined;
  for (const FlashRange& range : ranges) {
    if (!joined.empty() && range.first <= joined.back().last + 1) {
      joined.back().last = std::max(joined.back().last, range.last);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

std::string plural(std::size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// The chip's flash over the records' ranges; elsewhere FF.
std::vector<std::uint8_t> readBack(Run& run, const std::vector<RecordInDoubt>& records) {
  const long capacity = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity;
  std::vector<std::uint8_t> chip(static_cast<std::size_t>(capacity), erasedByte);
  if (run.console.column() != 0) run.console.endConsoleLine();
  run.console.printText("Reading back " + plural(records.size(), "record") +
                        (records.size() == 1 ? " whose answer was" : " whose answers were") +
                        " in doubt...");
  const std::vector<std::string> forbidden = {
      "The answers to " + plural(records.size(), "record") +
          " were in doubt, and the chip cannot be read back to check them: security bit 2 "
          "(inhibit verify) is set.",
      "Erase the whole chip with romsend --erase-all, then download again."};
  for (const FlashRange& range : rangesOf(records)) {
    const std::vector<std::uint8_t> bytes = displayFlash(run, range, forbidden);
    std::copy(bytes.begin(), bytes.end(), chip.begin() + range.first);
  }
  return chip;
}

[[noreturn]] void endOnOtherBytes(Run& run, const RecordInDoubt& record,
                                  const std::vector<long>& differing,
                                  const std::vector<std::uint8_t>& chip) {
  closeHexFile(run);
  if (run.console.column() != 0) run.console.endConsoleLine();
  printWrapped(run.console, (record.lineNumber == 0 ? std::string("The record of the serial number")
                                                    : "The record of .HEX file line" +
                                                          formatNumber(record.lineNumber)) +
                                " reads back other bytes than the file gives:");
  for (std::size_t i = 0; i < differing.size() && i < differencesNamed; ++i) {
    const long address = differing[i];
    // Every address a record writes holds a byte of the file.
    const ByteDifference difference{address, chip[static_cast<std::size_t>(address)],
                                    static_cast<std::uint8_t>(run.fileImage.at(address))};
    run.console.printText(differenceLine(difference));
    run.console.endConsoleLine();
  }
  run.console.printText("Boot vector, status byte and security bits were left as they were.");
  run.console.endConsoleLine();
  endRun(exitFailure);
}

}  // namespace

std::vector<RecordInDoubt> AnswerDoubt::takeRecords() {
  doubting_ = false;
  std::vector<RecordInDoubt> records;
  records.swap(records_);
  return records;
}

void checkRecordsInDoubt(Run& run) {
  for (std::vector<RecordInDoubt> records = run.answerDoubt.takeRecords(); !records.empty();) {
    const std::vector<std::uint8_t> chip = readBack(run, records);
    std::vector<RecordInDoubt> again;
    for (const RecordInDoubt& record : records) {
      std::vector<long> differing;
      bool erased = true;
      for (long address = record.range.first; address <= record.range.last; ++address) {
        const std::uint8_t inChip = chip[static_cast<std::size_t>(address)];
        if (inChip == run.fileImage.at(address)) continue;
        differing.push_back(address);
        erased = erased && inChip == erasedByte;
      }
      if (differing.empty()) continue;
      if (!erased) endOnOtherBytes(run, record, differing, chip);
      again.push_back(record);
    }
    if (again.empty()) break;
    // Each one's "." was no answer to it: a failed reply like any other.
    run.console.endConsoleLine();
    run.console.printText("Programming again...");
    for (const RecordInDoubt& record : again) {
      countRetry(run, LimitAdvice::refusedToProgram);
      exchangeCommand(
          run, command::programmingRecord(record.record, record.lineNumber, record.reportAfter),
          place::programmingAgain);
      run.console.printText(".");
    }
    // Sent again, they are in doubt again: read them again.
    run.answerDoubt.takeRecords();
    records = std::move(again);
  }
}

}  // namespace romsend
