#include "isp/phases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hexfile/hex_record.h"
#include "isp/chip_info.h"
#include "isp/commands.h"
#include "isp/display.h"
#include "isp/packed_records.h"
#include "run/run.h"

namespace romsend {

namespace place {
inline constexpr Place autobaudPing = 401;
inline constexpr Place crystalRecord = 402;
inline constexpr Place crystalWrite = 403;
inline constexpr Place eraseBlock = 404;
inline constexpr Place programmingRead = 405;
inline constexpr Place programmingWrite = 406;
inline constexpr Place readBootVector = 407;
inline constexpr Place readStatusByte = 408;
inline constexpr Place eraseBootAndStatus = 409;
inline constexpr Place programBootVector = 410;
inline constexpr Place programStatusByte = 411;
inline constexpr Place secureLockBit2 = 412;
inline constexpr Place programmingDecode = 413;
inline constexpr Place eraseWholeChip = 414;
inline constexpr Place readSecurityBits = 422;
}  // namespace place

namespace {

// The frequency record carries one byte; a rounded value above this cannot
// be formed at all.
constexpr double largestCrystalMhz = 65535;
// 256 less the byte count (1) and the record type (2): makes the record's
// bytes sum to 0 modulo 256.
constexpr long crystalChecksumBase = 253;

IspExchange crystalExchange(float crystalMhz) {
  return {.message = "Sending Crystal freq...", .record = buildCrystalRecord(crystalMhz)};
}

}  // namespace

std::string buildCrystalRecord(float crystalMhz) {
  // nearbyint rounds halfway values to the even neighbour.
  const double f = std::nearbyint(static_cast<double>(crystalMhz));
  if (!(f <= largestCrystalMhz)) raise(err::overflow, place::crystalRecord, Subject::commandLine);
  const long value = static_cast<long>(f);
  const long frequencyByte = value % 256;
  const long checksum = ((crystalChecksumBase - value) % 256 + 256) % 256;
  char record[16];
  std::snprintf(record, sizeof record, ":01000002%02lX%02lX", frequencyByte, checksum);
  return record;
}

void pingLoader(Run& run) {
  drainInput(run);  // whatever came before the first ping is no reply to it
  exchangeCommand(run, command::autobaudPing, place::autobaudPing);
}

void sendCrystalFrequency(Run& run) {
  exchangeCommand(run, crystalExchange(run.settings.crystalMhz), place::crystalWrite);
}

void startConnection(Run& run) {
  pingLoader(run);
  identifyChip(run);
  sendCrystalFrequency(run);
}

bool blockInUse(const PageMap& pageMap, const FlashBlock& block) {
  int marked = 0;
  for (int page = block.firstPage; page <= block.lastPage; ++page) {
    marked += pageMap.entry[static_cast<std::size_t>(page)];
  }
  return marked != 0;
}

void eraseUsedBlocks(Run& run) {
  for (const FlashBlock& block : BlockTable) {
    if (!blockInUse(run.pageMap, block)) continue;
    run.progress.blockErasing = block.number;
    exchangeCommand(run,
                    command::slowErase({.message = std::string(block.message),
                                        .messageEndsLine = true,
                                        .record = std::string(block.eraseRecord)},
                                       "block " + std::to_string(block.number)),
                    place::eraseBlock);
    run.progress.blocksErased.push_back(block.number);
    run.progress.blockErasing = -1;
  }
}

namespace {

FlashRange flashOf(const FlashBlock& block) {
  return {block.firstPage * 256L, block.lastPage * 256L + 255};
}

// Sent until the chip takes it, then a dot. Each data record the chip
// takes while answers are in doubt is read back later, under the line its
// messages name.
void sendProgrammingRecord(Run& run, const IspExchange& exchange) {
  exchangeCommand(run, exchange, place::programmingWrite);
  if (const auto range = flashWrittenBy(exchange.record)) {
    run.answerDoubt.accepted(
        {*range, exchange.rejectReportNumber, exchange.record, exchange.rejectReportAfter});
  }
  ++run.progress.recordsSent;
  run.console.printText(".");
}

// The checked bytes in records of at most `limit`, then the end record.
void sendPackedRecords(Run& run, int limit) {
  // An erase's "." taken once a wait had given up may have been the late
  // answer of another record, the block never erased: then its FF pages go
  // too, and are read back with the rest.
  std::vector<FlashRange> erased;
  if (!run.answerDoubt.doubting()) {
    for (const int block : run.progress.blocksErased) {
      erased.push_back(flashOf(BlockTable[static_cast<std::size_t>(block)]));
    }
  }
  const std::vector<PackedRecord> records = packRecords(run.fileImage, limit, erased);
  run.progress.recordsToSend = static_cast<long>(records.size()) + 1;
  for (const PackedRecord& record : records) {
    sendProgrammingRecord(run, command::programmingRecord(record.text, record.lineNumber,
                                                          "(" + rangeText(record.range) + ")"));
  }
  // No byte to program: an answer other than "." is a bad response.
  sendProgrammingRecord(run, {.record = std::string(endRecordLine)});
}

// A board's serial number, where the file's own records go: records of its
// own, no larger than a file's usual ones and within the loader's pages.
constexpr int serialRecordBytes = 16;
constexpr std::string_view endRecordType = "01";

std::vector<PackedRecord> serialRecords(const Run& run) {
  if (!run.serialNumber) return {};
  FileImage serial(run.fileImage.capacity());
  for (long address = run.serialNumber->range.first; address <= run.serialNumber->range.last;
       ++address) {
    serial.placeByte(address, static_cast<std::uint8_t>(run.fileImage.at(address)));
  }
  return packRecords(serial, serialRecordBytes, {});
}

bool isEndRecord(const HexLine& record) {
  return record.compare(RecordText::typeAt, endRecordType.size(), endRecordType) == 0;
}

}  // namespace

void programmingPass(Run& run) {
  run.console.printText("Programming...");
  if (const int limit = packLimitFor(run.settings); limit != 0) {
    sendPackedRecords(run, limit);
    closeHexFile(run);
    return;
  }
  // The serial number goes after the file's data, which may give FF where
  // it stands (programming FF changes no cell), before the end record that
  // closes the file.
  std::vector<PackedRecord> serial = serialRecords(run);
  run.progress.recordsToSend = run.progress.recordsToSend + static_cast<long>(serial.size());
  const auto sendSerial = [&run, &serial] {
    for (const PackedRecord& record : serial) {
      sendProgrammingRecord(run, command::programmingRecord(record.text, record.lineNumber,
                                                            "(" + rangeText(record.range) + ")"));
    }
    serial.clear();
  };
  // An end record waits until the next record shows it was not the last:
  // blank lines after it are no records.
  std::optional<IspExchange> endRecord;
  float lineNumber = 0;
  AddressBase base;
  do {
    const HexLine line = readHexLine(*run.hexFile, place::programmingRead);
    lineNumber += 1;
    if (line.empty()) continue;
    // The file's address and start records would be commands to the loader.
    const auto record = recordForLoader(line, run.recordBytes, base, place::programmingDecode);
    if (!record) continue;
    if (endRecord) sendProgrammingRecord(run, *std::exchange(endRecord, std::nullopt));
    if (isEndRecord(*record)) {
      endRecord = command::programmingRecord(*record, lineNumber);
    } else {
      sendProgrammingRecord(run, command::programmingRecord(*record, lineNumber));
    }
  } while (!hexFileEnded(*run.hexFile));
  sendSerial();
  if (endRecord) sendProgrammingRecord(run, *endRecord);
  closeHexFile(run);
}

void printErasePlan(Console& console, const PageMap& pageMap) {
  console.printText("Blocks a download erases:");
  bool any = false;
  for (const FlashBlock& block : BlockTable) {
    if (!blockInUse(pageMap, block)) continue;
    console.printText(" " + std::to_string(block.number) + " (" + rangeText(flashOf(block)) + ")");
    any = true;
  }
  if (!any) console.printText(" none");
  console.endConsoleLine();
}

void eraseWholeChip(Run& run) {
  exchangeCommand(run, command::eraseWholeChip, place::eraseWholeChip);
}

void sendReadCommand(Run& run, const IspExchange& read, Place at) {
  if (read.lineEndBefore) run.console.endConsoleLine();
  if (!read.message.empty()) run.console.printText(read.message);
  run.port.writeLine(read.record, at);
  if (readReply(run, answerWaitFor(read))) return;
  closeHexFile(run);
  if (run.console.column() != 0) run.console.endConsoleLine();
  // The line end of the answer before may stand first: it is not the chip's.
  const std::size_t first =
      std::min(run.readBuffer.find_first_not_of("\r\n"), run.readBuffer.size());
  run.console.printText("The chip's answer to the read came short: no line end after " +
                        std::to_string(run.readBuffer.size() - first) + " characters.");
  run.console.endConsoleLine();
  endRun(exitFailure);
}

namespace {

// A T89C51RD2 whose security bit 2 is set refuses these reads ("L"): then
// nothing can tell whether the chip will start the new program, and
// rewriting the values would change nothing.
[[noreturn]] void endOnReadRefusal(Run& run, std::string_view what) {
  closeHexFile(run);
  if (run.console.column() != 0) run.console.endConsoleLine();
  printWrapped(run.console, "The chip refused to read its " + std::string(what) +
                                ": security bit 2 (inhibit verify) is set, so romsend cannot "
                                "check that it will start the new program.");
  printWrapped(run.console,
               "Only romsend --erase-all clears it, and that erases the whole chip: erase it, "
               "then download again.");
  endRun(exitFailure);
}

void readValue(Run& run, const IspExchange& read, Place at, std::string_view what) {
  sendReadCommand(run, read, at);
  const ChipRead asked{ChipValue::bootVector, what, read};
  if (readResultOf(asked, run.readBuffer).kind == ReadResult::Kind::refused) {
    endOnReadRefusal(run, what);
  }
}

// Whether the boot vector reads FC and the status byte 00, so that the chip
// starts the user program after reset. The status byte is only read when the
// boot vector is right.
bool readyToRun(Run& run, const IspExchange& bootRead, const IspExchange& statusRead) {
  readValue(run, bootRead, place::readBootVector, "boot vector");
  if (run.readBuffer.find(command::bootVectorReady) == std::string::npos) return false;
  readValue(run, statusRead, place::readStatusByte, "status byte");
  return run.readBuffer.find(command::statusByteReady) != std::string::npos;
}

// A value the loader took a record for reads back otherwise: the run
// fails with these lines.
[[noreturn]] void endNotTaken(Run& run, std::initializer_list<std::string_view> lines) {
  closeHexFile(run);
  for (const std::string_view line : lines) {
    run.console.printText(line);
    run.console.endConsoleLine();
  }
  endRun(exitFailure);
}

IspExchange withoutMessage(IspExchange read) {
  read.lineEndBefore = false;
  read.message.clear();
  return read;
}

}  // namespace

void finishDownload(Run& run) {
  // The two reads are sent once each and never judged as bad replies:
  // whatever the answer holds decides whether both values are rewritten.
  if (!readyToRun(run, command::readBootVector, command::readStatusByte)) {
    exchangeCommand(run, command::eraseBootAndStatus, place::eraseBootAndStatus);
    run.progress.bootAndStatusErased = true;
    exchangeCommand(run, command::programBootVector, place::programBootVector);
    exchangeCommand(run, command::programStatusByte, place::programStatusByte);
    run.progress.bootAndStatusErased = false;
    // A "." says the loader took the records, not that the chip will start
    // the program: read both back, before a security bit can forbid it.
    static const IspExchange bootReadBack = withoutMessage(command::readBootVector);
    static const IspExchange statusReadBack = withoutMessage(command::readStatusByte);
    if (!readyToRun(run, bootReadBack, statusReadBack)) {
      endNotTaken(run, {"The boot vector and status byte did not read back FC and 00:",
                        "after reset the chip may not start the new program."});
    }
  }
  if (run.settings.secure) {
    exchangeCommand(run, command::secureLockBit2, place::secureLockBit2);
    // As for the boot vector: a "." says the record was taken, the read says
    // the bit is set.
    if (!securityBit2Set(run, place::readSecurityBits)) {
      endNotTaken(run, {"The security bits did not read back with bit 2 set:",
                        "the chip's flash can still be read."});
    }
  }
  closeHexFile(run);
  run.progress.step = JobStep::complete;
  run.console.printText("Download successfully completed");
  run.console.endConsoleLine();
  run.progress.step = JobStep::done;
  endRun(exitSuccess);
}

}  // namespace romsend
