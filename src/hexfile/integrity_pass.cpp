#include "hexfile/integrity_pass.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "hexfile/file_image.h"
#include "hexfile/hex_record.h"
#include "hexfile/kept_bytes_reader.h"
#include "platform/memory_byte_reader.h"
#include "run/run.h"
#include "settings/chip_table.h"

namespace romsend {

namespace place {
inline constexpr Place readLine = 301;
inline constexpr Place decodeLine = 302;
}  // namespace place

namespace {

constexpr char recordMark = ':';
constexpr FullAddress pageSize = 256;

// Nothing has reached the target yet; the file and the port are closed
// and the run ends.
[[noreturn]] void endRefused(Run& run) {
  closeHexFile(run);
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

[[noreturn]] void refuseOverlap(Run& run, long address, float lineNumber) {
  char text[64];
  std::snprintf(text, sizeof text, ".HEX file gives address %04lX two different values on line ",
                address);
  refuseOnLine(run, text, lineNumber);
}

// Every page beyond the chip's last is the map's last entry, which the
// capacity check then refuses.
void markPage(PageMap& map, FullAddress address) {
  const FullAddress page = address / pageSize;
  map.entry[static_cast<std::size_t>(page < PageMap::pages ? page : PageMap::pages - 1)] = 1;
}

}  // namespace

void integrityPass(Run& run) {
  run.console.printText("Integrity checking .HEX file...");
  run.console.endConsoleLine();

  run.pageMap.entry.fill(0);
  const long capacity = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity;
  KeptBytesReader file(*run.hexFile);
  RecordBytes& bytes = run.recordBytes;
  AddressBase base;
  DataTally tally(capacity);
  FileImage image(capacity);
  float lineNumber = 0;
  bool endRecordSeen = false;

  do {
    const HexLine line = readHexLine(file, place::readLine);
    lineNumber += 1;
    if (line.empty()) continue;

    if (line.front() != recordMark) refuse(run, "Not correct .HEX file - couldn't see ':'");
    if (line.size() % 2 == 0) refuseOnLine(run, "Bad .HEX file length on line ", lineNumber);
    const int k = decodeRecord(line, bytes, place::decodeLine);
    if (!hexDigitsOnly(line) || !checksumOk(bytes, k)) {
      refuseOnLine(run, "Bad .HEX file checksum on line ", lineNumber);
    }
    if (!lengthOk(line, bytes)) refuseOnLine(run, "Bad .HEX file length on line ", lineNumber);

    const RecordMeaning record = interpretRecord(bytes, base);
    if (record.kind == RecordKind::malformedAddress) {
      refuseOnLine(run, "Bad .HEX file length on line ", lineNumber);
    }
    if (record.kind == RecordKind::unknownType) {
      refuseOnLine(run, "Bad .HEX file record type on line ", lineNumber);
    }
    // What follows an end record is checked and sent like the rest, so
    // that files joined with cat go in whole.
    if (record.kind == RecordKind::end) endRecordSeen = true;
    if (record.kind == RecordKind::end || record.kind == RecordKind::data) {
      ++run.progress.recordsToSend;  // what the programming pass will send
    }
    if (record.kind != RecordKind::data || record.count == 0) continue;

    const FullAddress lastByte = record.address + record.count - 1;
    markPage(run.pageMap, record.address);
    markPage(run.pageMap, lastByte);
    if (lastByte > capacity - 1) refuseCapacity(run, lineNumber);
    // The loader would answer "R" to the second value, with the chip half
    // written.
    if (const auto overlap =
            image.conflict(static_cast<long>(record.address), bytes, record.count)) {
      refuseOverlap(run, *overlap, lineNumber);
    }
    tally.add(static_cast<long>(record.address), record.count);
    image.place(static_cast<long>(record.address), bytes, record.count);
  } while (!hexFileEnded(file));

  run.dataSummary = tally.summary();
  run.fileImage = std::move(image);
  // Nothing to program, yet the status byte would be set to 00 and the chip
  // no longer enter its boot loader after reset.
  if (run.dataSummary.empty()) refuse(run, ".HEX file contains no data to program");
  if (!endRecordSeen) {
    run.console.printText("No end record: the file may be cut short");
    run.console.endConsoleLine();
  }
  // The programming pass reads the bytes checked here, not the file again:
  // a file that changes in between cannot send what was never checked.
  std::string checked = file.takeKept();
  closeHexFile(run);
  run.hexFile = std::make_unique<MemoryByteReader>(std::move(checked));
}

}  // namespace romsend
