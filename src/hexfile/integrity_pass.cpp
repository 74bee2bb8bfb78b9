#include "hexfile/integrity_pass.h"

#include "run/run.h"
#include "settings/chip_table.h"

namespace romsend {

namespace place {
inline constexpr Place readLine = 301;
inline constexpr Place decodeLine = 302;
inline constexpr Place markFirstPage = 303;
inline constexpr Place markLastPage = 304;
inline constexpr Place reopenHexFile = 305;
}  // namespace place

namespace {

constexpr char recordMark = ':';
constexpr int dataRecordType = 0;
constexpr long pageSize = 256;

// Entries of RecordBytes by position.
constexpr std::size_t countEntry = 1;
constexpr std::size_t addressHighEntry = 2;
constexpr std::size_t typeEntry = 4;

// Nothing has reached the target yet; the file and the port are closed
// and the run ends.
[[noreturn]] void endRefused(Run& run) {
  closeEverything(run);
  endRun(exitFailure);
}

[[noreturn]] void refuse(Run& run, std::string_view text) {
  run.console.endConsoleLine();
  run.console.printText(text);
  run.console.endConsoleLine();
  endRefused(run);
}

[[noreturn]] void refuseOnLine(Run& run, std::string_view text, float lineNumber) {
  run.console.endConsoleLine();
  run.console.printText(text);
  run.console.printNumber(lineNumber);
  run.console.endConsoleLine();
  endRefused(run);
}

[[noreturn]] void refuseCapacity(Run& run, float lineNumber) {
  run.console.endConsoleLine();
  run.console.printText(".HEX file contains data above chip memory capacity ");
  run.console.endConsoleLine();
  run.console.printText("on line ");
  run.console.printNumber(lineNumber);
  run.console.endConsoleLine();
  endRefused(run);
}

// Only lines with other characters than hexadecimal digits in their count or
// address can name a page outside the map; they are stopped before the write.
void markPage(PageMap& map, long page, Place at) {
  if (page < 0 || page >= PageMap::pages) raise(err::subscriptOutOfRange, at);
  map.entry[static_cast<std::size_t>(page)] = 1;
}

// floor(a / b) for b > 0, also for negative a.
long floorDivide(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void integrityPass(Run& run) {
  run.console.printText("Integrity checking .HEX file...");
  run.console.endConsoleLine();

  run.pageMap.entry.fill(0);
  const long lastChipAddress =
      ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity - 1;
  RecordBytes& bytes = run.recordBytes;
  float lineNumber = 0;

  do {
    const HexLine line = readHexLine(*run.hexFile, place::readLine);
    lineNumber += 1;
    if (line.empty()) continue;

    if (line.front() != recordMark) refuse(run, "Not correct .HEX file - couldn't see ':'");
    if (line.size() % 2 == 0) refuseOnLine(run, "Bad .HEX file length on line ", lineNumber);
    const int k = decodeRecord(line, bytes, place::decodeLine);
    const long address = recordAddress(bytes);
    if (!checksumOk(bytes, k)) refuseOnLine(run, "Bad .HEX file checksum on line ", lineNumber);
    if (!lengthOk(line, bytes)) refuseOnLine(run, "Bad .HEX file length on line ", lineNumber);

    const long count = bytes.entry[countEntry];
    const long lastByte = count + address - 1;
    if (bytes.entry[typeEntry] == dataRecordType && count > 0) {
      markPage(run.pageMap, bytes.entry[addressHighEntry], place::markFirstPage);
      markPage(run.pageMap, floorDivide(lastByte, pageSize), place::markLastPage);
    }
    if (lastByte > lastChipAddress) refuseCapacity(run, lineNumber);
  } while (!hexFileEnded(*run.hexFile));

  // The programming pass reads the file again from its first line.
  closeHexFile(run);
  openHexFile(run, place::reopenHexFile);
}

}  // namespace romsend
