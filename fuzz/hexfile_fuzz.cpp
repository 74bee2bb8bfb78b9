// Arbitrary bytes as a HEX file, through the line reader and decoding, and
// through the whole integrity pass. A refusal (RunEnd) and errors 9, 57 and
// 62 are ordinary outcomes; anything else thrown, any crash and any
// sanitizer report is a fault. After an integrity pass that returned, the
// programming pass's record handling runs over the bytes the pass kept:
// every record it would send must be a type 00 or 01 record in upper-case
// hexadecimal with a right checksum, its data inside the chip on pages the
// map marked and adding up to the pass's summary, and reading the kept
// bytes must raise nothing at all. The records a packed download would send
// instead must hold every byte of the checked image once, none across a
// loader page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/hex_line.h"
#include "hexfile/hex_record.h"
#include "hexfile/integrity_pass.h"
#include "isp/packed_records.h"
#include "platform/absent_serial_device.h"
#include "platform/memory_byte_reader.h"
#include "run/run.h"

namespace romsend {
namespace {

constexpr Place fuzzPlace = 399;

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem(std::string_view bytes, std::size_t failAt) : bytes_(bytes), failAt_(failAt) {}
  SearchResult findFirst(const std::string&) override { return {SearchStatus::found, "FUZZ.HEX"}; }
  OpenStatus openForReading(const std::string&, std::unique_ptr<ByteReader>& reader) override {
    reader = std::make_unique<MemoryByteReader>(std::string(bytes_), failAt_);
    return OpenStatus::ok;
  }

 private:
  std::string_view bytes_;
  std::size_t failAt_;
};

class NullConsole final : public ConsoleDevice {
 public:
  void write(std::string_view) override {}
};

void expectOrdinary(const RunError& error) {
  if (error.number != err::subscriptOutOfRange && error.number != err::inputPastEnd &&
      error.number != err::deviceIoError) {
    std::abort();
  }
}

// The programming pass's loop: every record line decoded and judged.
void readEveryLine(std::string_view bytes, std::size_t failAt) {
  MemoryByteReader file(std::string(bytes), failAt);
  RecordBytes recordBytes;
  try {
    do {
      const HexLine line = readHexLine(file, fuzzPlace);
      if (line.empty() || line.front() != ':' || line.size() % 2 == 0) continue;
      const int k = decodeRecord(line, recordBytes, fuzzPlace);
      if (k < 0 || k > RecordBytes::size) std::abort();
      checksumOk(recordBytes, k);
      lengthOk(line, recordBytes);
      hexDigitsOnly(line);
      recordAddress(recordBytes);
    } while (!hexFileEnded(file));
  } catch (const RunError& error) {
    expectOrdinary(error);
  }
}

constexpr long chipCapacity = 65536;
constexpr long pageSize = 256;

int digitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  std::abort();  // not an upper-case hexadecimal digit
}

// One record as the loader would get it; aborts on anything but a sound
// data or end record. Data bytes are marked in `written`.
void checkSentRecord(const HexLine& record, const PageMap& pageMap, std::vector<bool>& written) {
  if (record.size() < 11 || record.front() != ':' || record.size() % 2 == 0) std::abort();
  std::vector<int> bytes;
  int sum = 0;
  for (std::size_t i = 1; i + 1 < record.size(); i += 2) {
    bytes.push_back(16 * digitOf(record[i]) + digitOf(record[i + 1]));
    sum += bytes.back();
  }
  if (sum % 256 != 0) std::abort();
  const long count = bytes[0];
  if (static_cast<long>(bytes.size()) != count + 5) std::abort();
  const int type = bytes[3];
  if (type != 0x00 && type != 0x01) std::abort();
  if (type != 0x00 || count == 0) return;
  const long first = 256L * bytes[1] + bytes[2];
  const long last = first + count - 1;
  if (last >= chipCapacity) std::abort();
  if (pageMap.entry[static_cast<std::size_t>(first / pageSize)] != 1 ||
      pageMap.entry[static_cast<std::size_t>(last / pageSize)] != 1) {
    std::abort();
  }
  for (long address = first; address <= last; ++address) {
    written[static_cast<std::size_t>(address)] = true;
  }
}

// The programming pass's reading and record handling, without the port.
void programmingPassOver(Run& run) {
  std::vector<bool> written(chipCapacity, false);
  AddressBase base;
  try {
    do {
      const HexLine line = readHexLine(*run.hexFile, fuzzPlace);
      if (line.empty()) continue;
      if (const auto record = recordForLoader(line, run.recordBytes, base, fuzzPlace)) {
        checkSentRecord(*record, run.pageMap, written);
      }
    } while (!hexFileEnded(*run.hexFile));
  } catch (const RunError&) {
    std::abort();  // the checked lines passed the integrity pass
  }
  DataSummary sent;
  for (long address = 0; address < chipCapacity; ++address) {
    if (!written[static_cast<std::size_t>(address)]) continue;
    ++sent.dataBytes;
    if (sent.lowestAddress == DataSummary::noAddress) sent.lowestAddress = address;
    sent.highestAddress = address;
  }
  if (!(sent == run.dataSummary)) std::abort();
}

// The packed records of the checked image: sound records, each within a
// loader page and its limit, together every byte of the image once. With
// no block erased, no page is left out.
void packedRecordsOf(const Run& run) {
  for (const int limit : {37, mostPackedBytes}) {
    std::vector<bool> written(chipCapacity, false);
    long bytes = 0;
    for (const PackedRecord& record : packRecords(run.fileImage, limit, {})) {
      std::vector<bool> one(chipCapacity, false);
      checkSentRecord(record.text, run.pageMap, one);
      const FlashRange range = record.range;
      if (range.size() < 1 || range.size() > limit) std::abort();
      if (range.first / loaderPageSize != range.last / loaderPageSize) std::abort();
      if (flashWrittenBy(record.text) != range) std::abort();
      for (long address = range.first; address <= range.last; ++address) {
        if (written[static_cast<std::size_t>(address)] || run.fileImage.at(address) < 0) {
          std::abort();
        }
        written[static_cast<std::size_t>(address)] = true;
        ++bytes;
      }
    }
    if (bytes != run.fileImage.dataBytes()) std::abort();
  }
}

void integrityPassOver(std::string_view bytes, std::size_t failAt) {
  NullConsole console;
  NoBreak noBreak;
  MemoryFileSystem files(bytes, failAt);
  VirtualClock clock;
  AbsentSerialDevice serial;
  RunEnvironment environment{console, noBreak, files, clock, serial};
  Run run(environment);
  run.settings.hexFilePath = "FUZZ.HEX";
  try {
    openHexFile(run, fuzzPlace);
    integrityPass(run);
    // Returned: every line passed, and the checked lines are there to read.
    if (!run.hexFile) std::abort();
    for (int p = 0; p < PageMap::pages; ++p) {
      const auto flag = run.pageMap.entry[static_cast<std::size_t>(p)];
      if (flag != 0 && flag != 1) std::abort();
    }
    if (run.pageMap.entry[PageMap::pages - 1] != 0) std::abort();  // page 256 is always refused
    programmingPassOver(run);
    packedRecordsOf(run);
  } catch (const RunEnd& end) {
    if (end.exitStatus != exitFileFault || run.hexFile) std::abort();
  } catch (const RunError& error) {
    expectOrdinary(error);
  }
}

// The bytes with the last digit pair of every LF-ended line that looks
// like a record replaced by the right checksum, so that the fuzzer reaches
// the record handling behind the checksum test far more often.
std::string withChecksumsMended(std::string_view bytes) {
  std::string mended(bytes);
  std::size_t start = 0;
  while (start < mended.size()) {
    std::size_t end = mended.find('\n', start);
    if (end == std::string::npos) end = mended.size();
    std::size_t last = end;
    if (last > start && mended[last - 1] == '\r') --last;
    const std::size_t length = last - start;
    if (length >= 11 && length % 2 == 1 && mended[start] == ':') {
      int sum = 0;
      bool hex = true;
      for (std::size_t i = start + 1; i + 2 < last; ++i) {
        const char c = mended[i];
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
      }
      for (std::size_t i = start + 1; hex && i + 3 < last; i += 2) {
        sum += 16 * digitOf(mended[i]) + digitOf(mended[i + 1]);
      }
      if (hex) {
        constexpr char digits[] = "0123456789ABCDEF";
        const int checksum = (256 - sum % 256) % 256;
        mended[last - 2] = digits[checksum >> 4];
        mended[last - 1] = digits[checksum & 0xF];
      }
    }
    start = end + 1;
  }
  return mended;
}

}  // namespace
}  // namespace romsend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  romsend::readEveryLine(bytes, std::string_view::npos);
  romsend::integrityPassOver(bytes, std::string_view::npos);
  // The same bytes with a read error three quarters in.
  romsend::integrityPassOver(bytes, size - size / 4);
  romsend::integrityPassOver(romsend::withChecksumsMended(bytes), std::string_view::npos);
  return 0;
}
