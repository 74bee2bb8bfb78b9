#include "isp/chip_info.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "hexfile/hex_line.h"
#include "isp/commands.h"
#include "isp/display.h"
#include "isp/phases.h"
#include "run/run.h"
#include "settings/chip_table.h"

namespace romsend {

namespace place {
inline constexpr Place readChipValue = 415;
inline constexpr Place readChipId = 423;
}  // namespace place

namespace {

// After the echo of a read record: the value as two upper-case digits, then
// this mark; or a refusal letter of a chip whose security bits forbid it.
constexpr char valueEnd = '.';
constexpr std::string_view refusalLetters = "LP";

// The listing's names line up in a column this wide; the meaning stands
// this far behind it, after the value and two blanks.
constexpr std::size_t nameColumn = 17;
constexpr std::size_t meaningOffset = 4;

// Makers and chips the ids name.
struct KnownMaker {
  int id;
  std::string_view name;
};
constexpr std::array<KnownMaker, 2> knownMakers{{{0x15, "Philips"}, {0x58, "Atmel"}}};
struct KnownDevice {
  int makerId;
  int deviceId;
  std::string_view name;
};
constexpr std::array<KnownDevice, 1> knownDevices{{{0x58, 0xD7, "T89C51RD2"}}};

// What each security bit forbids, bit 0 standing for security bit 1.
constexpr std::array<std::string_view, 3> securityBitMeanings{
    "1 (inhibit write)", "2 (inhibit verify)", "3 (external memory off)"};

constexpr int factoryBootVector = 0xFC;  // the boot loader at FC00
constexpr int runUserProgram = 0x00;     // status byte: start the user program after reset

int hexDigitValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }


const ReadResult* find(std::span<const ReadResult> results, ChipValue what) {
  const auto it = std::find_if(results.begin(), results.end(),
                               [what](const ReadResult& r) { return r.what == what; });
  return it == results.end() ? nullptr : &*it;
}

bool holdsValue(const ReadResult* result) {
  return result != nullptr && result->kind == ReadResult::Kind::value;
}

std::string meaningOf(const ReadResult& result, std::span<const ReadResult> all) {
  switch (result.what) {
    case ChipValue::manufacturerId:
      for (const auto& maker : knownMakers) {
        if (maker.id == result.value) return std::string(maker.name);
      }
      return "a maker romsend does not know";
    case ChipValue::deviceId:
      if (const ReadResult* maker = find(all, ChipValue::manufacturerId); holdsValue(maker)) {
        for (const auto& device : knownDevices) {
          if (device.makerId == maker->value && device.deviceId == result.value) {
            return std::string(device.name);
          }
        }
      }
      return {};
    case ChipValue::bootVector:
      if (result.value == factoryBootVector) return "boot loader at FC00, the factory value";
      return "boot loader at " + hexByte(result.value) + "00, not the factory FC00";
    case ChipValue::statusByte:
      if (result.value == runUserProgram) return "the user program starts after reset";
      return "not 00: a boot loader starts after reset";
    case ChipValue::securityBits: {
      if (result.value == 0) return "none set";
      std::string set;
      for (std::size_t bit = 0; bit < securityBitMeanings.size(); ++bit) {
        if ((result.value >> bit & 1) == 0) continue;
        set += set.empty() ? "set: " : ", ";
        set += securityBitMeanings[bit];
      }
      if (result.value >> securityBitMeanings.size() != 0)
        set += set.empty() ? "other bits" : ", other bits";
      return set;
    }
  }
  return {};
}

// What the chip does after reset: with status 00 it starts the user program
// at 0000, otherwise the boot loader the boot vector points at. Only FC and
// 00 together leave it as a download does.
std::string afterReset(const ReadResult& boot, const ReadResult& status) {
  if (!holdsValue(&boot) || !holdsValue(&status)) {
    return "Whether the chip starts the user program after reset is not known.";
  }
  if (status.value == runUserProgram) {
    return boot.value == factoryBootVector
               ? "After reset the chip starts the user program."
               : "After reset the chip starts the user program; its boot vector is not FC.";
  }
  return boot.value == factoryBootVector
             ? "After reset the chip enters its boot loader, not the user program."
             : "After reset the chip jumps to " + hexByte(boot.value) + "00, not the user program.";
}

const KnownMaker* makerOf(const ChipIds& ids) {
  for (const auto& maker : knownMakers) {
    if (ids.manufacturer == maker.id) return &maker;
  }
  return nullptr;
}

bool idsName(const ChipIds& ids, const ChipModel& chip) {
  return ids.manufacturer == chip.manufacturerId &&
         (chip.deviceId == noId || ids.device == chip.deviceId);
}

// "15 C2", "15 ??" where one did not come.
std::string idPair(const ChipIds& ids) {
  const auto id = [](const std::optional<int>& value) {
    return value ? hexByte(*value) : std::string("??");
  };
  return id(ids.manufacturer) + " " + id(ids.device);
}

// "a Philips P89C51RD+", "an Atmel chip", "a chip romsend does not know".
std::string chipDescribed(const ChipIds& ids) {
  const KnownMaker* maker = makerOf(ids);
  if (maker == nullptr) return "a chip romsend does not know";
  const std::string article = maker->name.front() == 'A' ? "an " : "a ";
  for (const ChipModel& chip : ChipTable) {
    if (idsName(ids, chip))
      return article + std::string(maker->name) + " " + std::string(chip.displayName);
  }
  return article + std::string(maker->name) + " chip";
}

}  // namespace

bool checksChipIds(const Settings& settings) {
  return !settings.ports.empty() || settings.json || !settings.serial.empty() ||
         !settings.logFile.empty();
}

void identifyChip(Run& run) {
  if (!checksChipIds(run.settings)) return;
  static const std::vector<ChipRead> idReads{
      {ChipValue::manufacturerId, "Manufacturer id", command::readManufacturerId},
      {ChipValue::deviceId, "Device id", command::readDeviceId},
  };
  for (const ChipRead& read : idReads) {
    sendReadCommand(run, read.command, place::readChipId);
    const ReadResult result = readResultOf(read, run.readBuffer);
    if (result.kind != ReadResult::Kind::value) continue;
    (read.value == ChipValue::manufacturerId ? run.chipIds.manufacturer : run.chipIds.device) =
        result.value;
  }
  checkChipIds(run);
}

void checkChipIds(Run& run) {
  for (const ReadResult& result : run.chipValues) {
    if (result.kind != ReadResult::Kind::value) continue;
    if (result.what == ChipValue::manufacturerId) run.chipIds.manufacturer = result.value;
    if (result.what == ChipValue::deviceId) run.chipIds.device = result.value;
  }
  if (!checksChipIds(run.settings)) return;
  const ChipModel& named = ChipTable[static_cast<std::size_t>(run.settings.chipIndex)];
  const ChipIds& ids = run.chipIds;
  if (idsName(ids, named)) return;
  closeHexFile(run);
  if (run.console.column() != 0) run.console.endConsoleLine();
  const std::string port = run.settings.portName;
  if (!ids.manufacturer || !ids.device) {
    printWrapped(run.console, "The chip on " + port + " did not tell its ids (" + idPair(ids) +
                                  "): romsend cannot check that it is the " +
                                  std::string(named.displayName) + " the words name.");
  } else {
    printWrapped(run.console, "The chip on " + port + " is not the " +
                                  std::string(named.displayName) + " the words name: its ids " +
                                  idPair(ids) + " are " + chipDescribed(ids) + "'s.");
    printWrapped(run.console,
                 "Name the chip among the words, or check which board is on the port.");
  }
  endRun(exitFailure);
}

std::string chipIdsText(const ChipIds& ids) {
  if (!ids.manufacturer && !ids.device) return {};
  return idPair(ids);
}

ReadResult readResultOf(const ChipRead& read, std::string_view readBuffer) {
  ReadResult result{read.value, read.name};
  // The answer follows the echo; what an earlier answer left on the line,
  // or noise, may stand before, around and after it. Where the echo did not
  // come whole, the answer starts after as many characters.
  const std::string_view echo = read.command.record;
  const std::size_t echoAt = readBuffer.find(echo);
  const std::string_view answer = readBuffer.substr(std::min(
      readBuffer.size(), echoAt == std::string_view::npos ? echo.size() : echoAt + echo.size()));
  // The value: two digits with the full stop right behind them.
  for (std::size_t end = answer.find(valueEnd); end != std::string_view::npos;
       end = answer.find(valueEnd, end + 1)) {
    if (end >= 2 && isHexDigit(answer[end - 2]) && isHexDigit(answer[end - 1])) {
      result.kind = ReadResult::Kind::value;
      result.value = 16 * hexDigitValue(answer[end - 2]) + hexDigitValue(answer[end - 1]);
      return result;
    }
  }
  if (answer.find_first_of(refusalLetters) != std::string_view::npos) {
    result.kind = ReadResult::Kind::refused;
  }
  return result;
}

const std::vector<ChipRead>& allChipReads() {
  static const std::vector<ChipRead> reads{
      {ChipValue::manufacturerId, "Manufacturer id", command::readManufacturerId},
      {ChipValue::deviceId, "Device id", command::readDeviceId},
      {ChipValue::bootVector, "Boot vector", command::readBootVectorValue},
      {ChipValue::statusByte, "Status byte", command::readStatusByte},
      {ChipValue::securityBits, "Security bits", command::readSecurityBits},
  };
  return reads;
}

const std::vector<ChipRead>& startupReads() {
  static const std::vector<ChipRead> reads{
      {ChipValue::bootVector, "Boot vector", command::readBootVectorValue},
      {ChipValue::statusByte, "Status byte", command::readStatusByte},
  };
  return reads;
}

std::vector<ReadResult> readChipValues(Run& run, const std::vector<ChipRead>& reads) {
  if (run.console.column() != 0) run.console.endConsoleLine();
  std::vector<ReadResult> results;
  for (const ChipRead& read : reads) {
    sendReadCommand(run, read.command, place::readChipValue);
    results.push_back(readResultOf(read, run.readBuffer));
  }
  run.console.endConsoleLine();
  return results;
}

bool printChipValues(Console& console, std::span<const ReadResult> results) {
  bool allUnderstood = true;
  for (const ReadResult& result : results) {
    std::string line = paddedTo(result.name, nameColumn);
    switch (result.kind) {
      case ReadResult::Kind::value: {
        line += hexByte(result.value);
        const std::string meaning = meaningOf(result, results);
        if (!meaning.empty()) line += "  " + meaning;
        break;
      }
      case ReadResult::Kind::refused:
        line += "refused by a security bit";
        break;
      case ReadResult::Kind::unreadable:
        line += "no answer";
        allUnderstood = false;
        break;
    }
    // A meaning too long for the line goes on under itself.
    printWrapped(console, line, nameColumn + meaningOffset);
  }
  const ReadResult* boot = find(results, ChipValue::bootVector);
  const ReadResult* status = find(results, ChipValue::statusByte);
  if (boot != nullptr && status != nullptr) printWrapped(console, afterReset(*boot, *status));
  return allUnderstood;
}

}  // namespace romsend
