#include "hexfile/integrity_pass.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "hexfile/file_image.h"
#include "hexfile/hex_record.h"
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

constexpr int largestRecordType = 5;

// The lines the pass accepted, as the line reader reads them back: the
// same lines with the same numbers, each ended by an LF. Only the records'
// own text is kept (no blanks, TABs, quotes or refused lines), never more
// than the file holds.
class CheckedLines {
 public:
  void add(const HexLine& line) {
    text_ += line;
    text_ += '\n';
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string hexText(long long value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, value);
  return text;
}

// A character as a message shows it: itself where it can be read, else its
// code.
std::string shown(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code > ' ' && code < 0x7f) return std::string("'") + c + "'";
  return "the byte " + hexText(code, 2);
}

// "blink.hex:5:42: the checksum is 4E, the record needs 4D", as compilers
// write a place, for editors to jump to.
void sayWhere(Run& run, const std::string& where) { printWrapped(run.console, where); }

std::string placeText(const Run& run, TextPosition at, const std::string& what) {
  return run.settings.hexFilePath + ":" + std::to_string(at.line) + ":" +
         std::to_string(at.column) + ": " + what;
}

// Nothing has reached the target yet; the file and the port are closed
// and the run ends.
[[noreturn]] void endRefused(Run& run, const std::string& where) {
  if (!where.empty()) sayWhere(run, where);
  closeHexFile(run);
  endRun(exitFileFault);
}

[[noreturn]] void refuse(Run& run, std::string_view text, const std::string& where) {
  run.console.endConsoleLine();
  run.console.printText(text);
  run.console.endConsoleLine();
  endRefused(run, where);
}

[[noreturn]] void refuseOnLine(Run& run, std::string_view text, float lineNumber,
                               const std::string& where) {
  run.console.endConsoleLine();
  run.console.printText(text);
  run.console.printNumber(lineNumber);
  run.console.endConsoleLine();
  endRefused(run, where);
}

[[noreturn]] void refuseCapacity(Run& run, float lineNumber, const std::string& where) {
  run.console.endConsoleLine();
  run.console.printText(".HEX file contains data above chip memory capacity ");
  run.console.endConsoleLine();
  run.console.printText("on line ");
  run.console.printNumber(lineNumber);
  run.console.endConsoleLine();
  endRefused(run, where);
}

[[noreturn]] void refuseOverlap(Run& run, long address, float lineNumber,
                                const std::string& where) {
  char text[64];
  std::snprintf(text, sizeof text, ".HEX file gives address %04lX two different values on line ",
                address);
  refuseOnLine(run, text, lineNumber, where);
}

// The file is too large to be a HEX file for these chips: its two lines,
// and the run ends.
[[noreturn]] void refuseTooLarge(Run& run, std::uint64_t size) {
  run.console.endConsoleLine();
  printWrapped(run.console, run.settings.hexFilePath + " is " + std::to_string(size) +
                                " bytes: more than 16 MB, far more than any HEX file for these "
                                "chips. Is it the right file?");
  endRefused(run, {});
}

int entry(const RecordBytes& bytes, std::size_t i) { return bytes.entry[i]; }

// What is wrong with a line whose checksum or length failed, and where: a
// character that is no digit, a byte count the line does not hold (whatever
// the checksum then says), or the checksum against the one the record needs.
std::pair<std::size_t, std::string> recordFault(const HexLine& line, const RecordBytes& bytes,
                                                int k) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (!isHexDigit(upperCaseDigits(std::string(1, line[i]))[0])) {
      return {i, shown(line[i]) + " is not a hexadecimal digit"};
    }
  }
  if (!lengthOk(line, bytes)) {
    const long holds = (static_cast<long>(line.size()) - RecordText::frameCharacters) / 2;
    const auto bytesText = [](long n) {
      return std::to_string(n) + (n == 1 ? " data byte" : " data bytes");
    };
    return {RecordText::countAt, "the byte count " +
                                     hexText(entry(bytes, RecordBytes::countEntry), 2) + " says " +
                                     bytesText(entry(bytes, RecordBytes::countEntry)) +
                                     ", the line holds " + bytesText(holds < 0 ? 0 : holds)};
  }
  long sum = 0;
  for (int i = 1; i < k; ++i) sum += entry(bytes, static_cast<std::size_t>(i));
  const long needed = checksumFor(sum);
  return {line.size() - RecordText::digitsPerByte,
          "the checksum is " + hexText(entry(bytes, static_cast<std::size_t>(k)), 2) +
              ", the record needs " + hexText(needed, 2)};
}

}  // namespace

void refuseOversizedHexFile(Run& run) {
  const auto size = run.hexFile->size();
  if (!size || *size <= largestHexFileBytes) return;
  refuseTooLarge(run, *size);
}

void integrityPass(Run& run) {
  run.console.printText("Integrity checking .HEX file...");
  run.console.endConsoleLine();

  run.pageMap.entry.fill(0);
  const long capacity = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity;
  ByteReader& file = *run.hexFile;
  RecordBytes& bytes = run.recordBytes;
  AddressBase base;
  DataTally tally(capacity);
  FileImage image(capacity);
  CheckedLines checked;
  TextCursor cursor;
  HexLinePositions positions;
  float lineNumber = 0;
  bool endRecordSeen = false;

  do {
    HexLine line;
    const TextPosition lineStart = cursor.next;
    try {
      line = readHexLine(file, place::readLine, cursor, positions);
    } catch (RunError& error) {
      // Where the file ran out of records, or could not be read.
      if (error.number == err::inputPastEnd) {
        error.where =
            placeText(run, lineStart,
                      cursor.consumed == 0 ? "the file is empty"
                                           : "only blanks from here to the end of the file");
      } else {
        error.where = placeText(run, cursor.next, "the file could not be read here");
      }
      throw;
    }
    lineNumber += 1;
    // A file that grew while it was read, or one the system told no size of.
    if (cursor.consumed > largestHexFileBytes) refuseTooLarge(run, cursor.consumed);
    const auto where = [&](std::size_t index, const std::string& what) {
      return placeText(run, positions.of(index), what);
    };
    if (line.empty()) {
      checked.add(line);
      continue;
    }

    if (line.front() != recordMark) {
      refuse(run, "Not correct .HEX file - couldn't see ':'",
             where(0, "a record begins with ':', not " + shown(line.front())));
    }
    if (line.size() % 2 == 0) {
      refuseOnLine(run, "Bad .HEX file length on line ", lineNumber,
                   placeText(run, positions.last(),
                             std::to_string(positions.length() - 1) +
                                 " digits after ':', the last one without a partner"));
    }
    int k = 0;
    try {
      k = decodeRecord(line, bytes, place::decodeLine);
    } catch (RunError& error) {
      error.where =
          where(1 + RecordBytes::size * RecordText::digitsPerByte,
                "more than " + std::to_string(RecordBytes::size) +
                    " digit pairs: a record holds at most " +
                    std::to_string(RecordBytes::size - RecordBytes::frameBytes) + " data bytes");
      throw;
    }
    if (!hexDigitsOnly(line) || !checksumOk(bytes, k)) {
      const auto [at, what] = recordFault(line, bytes, k);
      refuseOnLine(run, "Bad .HEX file checksum on line ", lineNumber, where(at, what));
    }
    if (!lengthOk(line, bytes)) {
      const auto [at, what] = recordFault(line, bytes, k);
      refuseOnLine(run, "Bad .HEX file length on line ", lineNumber, where(at, what));
    }

    const RecordMeaning record = interpretRecord(bytes, base);
    if (record.kind == RecordKind::malformedAddress) {
      refuseOnLine(
          run, "Bad .HEX file length on line ", lineNumber,
          where(RecordText::countAt,
                "an extended address record holds " + std::to_string(extendedAddressBytes) +
                    " data bytes, not " + std::to_string(entry(bytes, RecordBytes::countEntry))));
    }
    if (record.kind == RecordKind::unknownType) {
      refuseOnLine(run, "Bad .HEX file record type on line ", lineNumber,
                   where(RecordText::typeAt,
                         "record type " + hexText(entry(bytes, RecordBytes::typeEntry), 2) +
                             " is none of 00 to 0" + std::to_string(largestRecordType)));
    }
    checked.add(line);
    // What follows an end record is checked and sent like the rest, so
    // that files joined with cat go in whole.
    if (record.kind == RecordKind::end) endRecordSeen = true;
    if (record.kind == RecordKind::end || record.kind == RecordKind::data) {
      ++run.progress.recordsToSend;  // what the programming pass will send
    }
    if (record.kind != RecordKind::data || record.count == 0) continue;

    const FullAddress lastByte = record.address + record.count - 1;
    run.pageMap.mark(record.address);
    run.pageMap.mark(lastByte);
    if (lastByte > capacity - 1) {
      refuseCapacity(
          run, lineNumber,
          where(RecordText::addressAt, "data at " + hexText(record.address, 4) + "-" +
                                           hexText(lastByte, 4) + " lies beyond the chip's last " +
                                           "address " + hexText(capacity - 1, 4)));
    }
    // The loader would answer "R" to the second value, with the chip half
    // written.
    if (const auto overlap =
            image.conflict(static_cast<long>(record.address), bytes, record.count)) {
      const auto offset = static_cast<std::size_t>(*overlap - record.address);
      refuseOverlap(run, *overlap, lineNumber,
                    where(RecordText::dataAt + RecordText::digitsPerByte * offset,
                          "an earlier line gives " + hexText(*overlap, 4) + " the value " +
                              hexText(image.at(*overlap), 2) + ", this one " +
                              hexText(entry(bytes, RecordBytes::firstDataEntry + offset), 2)));
    }
    tally.add(static_cast<long>(record.address), record.count);
    image.place(static_cast<long>(record.address), bytes, record.count, lineNumber);
  } while (!hexFileEnded(file));

  run.dataSummary = tally.summary();
  run.fileImage = std::move(image);
  // Nothing to program, yet the status byte would be set to 00 and the chip
  // no longer enter its boot loader after reset.
  if (run.dataSummary.empty()) {
    refuse(run, ".HEX file contains no data to program",
           run.settings.hexFilePath + ": no data record with a byte in it");
  }
  if (!endRecordSeen) {
    run.console.printText("No end record: the file may be cut short");
    run.console.endConsoleLine();
  }
  // The programming pass reads the lines checked here, not the file again:
  // a file that changes in between cannot send what was never checked.
  std::string lines = checked.take();
  closeHexFile(run);
  if (run.keepsCheckedFile) run.checkedLines = lines;
  run.hexFile = std::make_unique<MemoryByteReader>(std::move(lines));
}

}  // namespace romsend
