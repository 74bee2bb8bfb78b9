// Arbitrary bytes as a HEX file, through the line reader and decoding as the
// programming pass reads them, and through the whole integrity pass. A
// refusal (RunEnd) and errors 9, 57 and 62 are ordinary outcomes; anything
// else thrown, any crash and any sanitizer report is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/hex_line.h"
#include "hexfile/integrity_pass.h"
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
      recordAddress(recordBytes);
    } while (!hexFileEnded(file));
  } catch (const RunError& error) {
    expectOrdinary(error);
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
    // Returned: every line passed, and the file is open again.
    if (!run.hexFile) std::abort();
    for (int p = 0; p < PageMap::pages; ++p) {
      const auto flag = run.pageMap.entry[static_cast<std::size_t>(p)];
      if (flag != 0 && flag != 1) std::abort();
    }
    if (run.pageMap.entry[PageMap::pages - 1] != 0) std::abort();  // page 256 is always refused
  } catch (const RunEnd& end) {
    if (end.exitStatus != exitFailure || run.hexFile) std::abort();
  } catch (const RunError& error) {
    expectOrdinary(error);
  }
}

}  // namespace
}  // namespace romsend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  romsend::readEveryLine(bytes, std::string_view::npos);
  romsend::integrityPassOver(bytes, std::string_view::npos);
  // The same bytes with a read error three quarters in.
  romsend::integrityPassOver(bytes, size - size / 4);
  return 0;
}
