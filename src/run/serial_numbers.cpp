#include "run/serial_numbers.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hexfile/file_image.h"
#include "hexfile/integrity_pass.h"
#include "isp/display.h"
#include "run/new_file.h"
#include "run/run.h"
#include "settings/chip_table.h"
#include "settings/production_options.h"

namespace romsend {

namespace place {
inline constexpr Place serialCreateFile = 108;
inline constexpr Place serialWriteFile = 109;
}  // namespace place

namespace {

constexpr std::string_view defaultSerialFile = "romsend-serial.txt";
constexpr std::string_view lockFileSuffix = ".lock";
// A number file is one line; anything longer holds no number.
constexpr std::size_t longestSerialFile = 32;
// How often a board looks again at a lock another board or run holds: for
// one read and one write.
constexpr Clock::Duration lockRetry = std::chrono::milliseconds(10);
constexpr std::int16_t padding = 0xFF;
// The largest number the file can hold: mostSerialDigits nines.
constexpr std::uint64_t largestSerialNumber = 9'999'999'999'999'999'999u;


enum class FileRead { number, missing, unreadable, noNumber };

struct NumberFile {
  FileRead status = FileRead::missing;
  std::uint64_t number = 0;
  std::string text{};  // what it holds
};

NumberFile readNumberFile(Run& run, const std::string& path) {
  std::unique_ptr<ByteReader> reader;
  switch (run.files.openForReading(path, reader)) {
    case OpenStatus::ok:
      break;
    case OpenStatus::notFound:
      return {FileRead::missing, 0};
    default:
      return {FileRead::unreadable, 0};
  }
  NumberFile file;
  for (int c = reader->get(); c != ByteReader::endOfFile && file.text.size() <= longestSerialFile;
       c = reader->get()) {
    file.text.push_back(static_cast<char>(c));
  }
  if (reader->failed()) return {FileRead::unreadable, 0};
  const auto number = parseSerialNumber(file.text);
  file.status = number ? FileRead::number : FileRead::noNumber;
  file.number = number.value_or(0);
  return file;
}

// The number, or the run ends with what is wrong with the file.
std::uint64_t numberIn(Run& run, const std::string& path) {
  const NumberFile file = readNumberFile(run, path);
  switch (file.status) {
    case FileRead::number:
      return file.number;
    case FileRead::missing:
      refuse(run.console, exitFileFault,
             {"The serial number file " + path + " is missing.",
              "Give --serial-start=N to make it, starting at N; romsend never makes it "
              "otherwise."});
    case FileRead::unreadable:
      refuse(run.console, exitFileFault, {"The serial number file " + path + " could not be read."});
    case FileRead::noNumber:
      break;
  }
  refuse(run.console, exitFileFault,
         {"The serial number file " + path +
          " holds no number: it holds the next serial "
          "number in decimal digits, and nothing else."});
}

std::vector<std::uint8_t> bytesOf(Run& run, const SerialField& field, std::uint64_t number,
                                  const std::string& path) {
  const auto bytes = serialBytes(field, number);
  if (!bytes || number >= largestSerialNumber) {
    refuse(run.console, exitFileFault,
           {"The serial number " + std::to_string(number) + " of " + path + " does not fit in " +
            std::to_string(field.bytes) +
            (field.form == SerialForm::ascii ? " digits"
             : field.bytes == 1              ? " byte"
                                            : " bytes") +
            " (--serial=" + run.settings.serial + ")."});
  }
  return *bytes;
}

// The number file's lock, taken: no other board and no other run reads the
// number or writes the file meanwhile. Waited for as long as it takes (a
// break ends the wait).
std::unique_ptr<FileLock> lockNumberFile(Run& run) {
  const std::string lockPath = serialLockFileOf(run.settings);
  for (;;) {
    std::unique_ptr<FileLock> lock;
    switch (run.files.tryLock(lockPath, lock)) {
      case LockStatus::locked:
        return lock;
      case LockStatus::busy:
        run.port.sleepUntil(run.clock.now() + lockRetry);
        continue;
      default:
        refuse(run.console, exitFileFault,
               {"The lock file " + lockPath + " could not be made or locked.",
                "Check that its folder exists and may be written."});
    }
  }
}

}  // namespace

std::string serialFileOf(const Settings& settings) {
  return settings.serialFile.empty() ? std::string(defaultSerialFile) : settings.serialFile;
}

std::string serialLockFileOf(const Settings& settings) {
  return serialFileOf(settings) + std::string(lockFileSuffix);
}

void prepareSerialNumbers(Run& run) {
  const SerialField field = serialFieldOf(run.settings.serial);
  const std::string option = "--serial=" + run.settings.serial;
  const long capacity = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)].memoryCapacity;
  const long last = field.address + field.bytes - 1;
  if (last >= capacity) {
    refuse(run.console, exitBadCommandLine,
           {option + " reaches beyond the chip's last address " + hexAddress(capacity - 1) + "."});
  }
  // The file's own data stays as the file gives it: only its padding may
  // make way.
  for (long address = field.address; address <= last; ++address) {
    const std::int16_t held = run.fileImage.at(address);
    if (held == FileImage::noData || held == padding) continue;
    const std::string value = hexByte(held);
    refuse(run.console, exitFileFault,
           {run.settings.hexFileName + " gives " + hexAddress(address) + " the value " + value +
                " on line" + formatNumber(run.fileImage.lineOf(address)) + ", where " + option +
                " would write the serial number.",
            "A serial number may stand only where the file gives FF or nothing: move it, or "
            "leave that place free in the program."});
  }
  const std::string path = serialFileOf(run.settings);
  if (!run.settings.serialStart.empty()) {
    if (run.files.exists(path)) {
      refuse(run.console, exitFileFault,
             {path + " exists already: --serial-start makes a new serial number file only.",
              "Leave --serial-start out to go on with the numbers it holds."});
    }
    const std::uint64_t start = parseSerialNumber(run.settings.serialStart).value_or(0);
    bytesOf(run, field, start, path);
    try {
      NewFile file(run.files, path, place::serialCreateFile);
      if (!file.complete(std::to_string(start) + "\n", place::serialWriteFile)) {
        refuse(run.console, exitFileFault,
               {path + " was made by another run meanwhile: it is left as it is."});
      }
    } catch (const RunError&) {
      refuse(run.console, exitFileFault,
             {"The serial number file " + path + " could not be made.",
              "Check that its folder exists and may be written."});
    }
  }
  bytesOf(run, field, numberIn(run, path), path);
}

void takeSerialNumber(Run& run) {
  const SerialField field = serialFieldOf(run.settings.serial);
  const std::string path = serialFileOf(run.settings);
  std::uint64_t number = 0;
  std::vector<std::uint8_t> bytes;
  {
    // Held from the read to the rename: whoever waits for it reads the
    // file that the rename left.
    const std::unique_ptr<FileLock> lock = lockNumberFile(run);
    number = numberIn(run, path);
    bytes = bytesOf(run, field, number, path);
    if (run.files.replace(path, std::to_string(number + 1) + "\n") != CreateStatus::ok) {
      refuse(run.console, exitFileFault,
             {"The serial number file " + path + " could not be advanced past " +
                  std::to_string(number) + ": no number was taken.",
              "Check that its folder may be written and the disk is not full."});
    }
  }
  const FlashRange range{field.address, field.address + field.bytes - 1};
  run.serialNumber = Run::SerialNumberTaken{number, range};
  for (long address = range.first; address <= range.last; ++address) {
    run.fileImage.placeByte(address, bytes[static_cast<std::size_t>(address - range.first)]);
    run.pageMap.mark(address);
  }
  run.console.printText("Serial number " + std::to_string(number) + "...");
}

}  // namespace romsend
