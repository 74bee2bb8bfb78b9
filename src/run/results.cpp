#include "run/results.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "isp/display.h"
#include "platform/machine.h"
#include "run/console.h"
#include "run/json_text.h"

namespace romsend {

namespace {

constexpr std::string_view resultOk = "ok";
constexpr std::string_view resultFailed = "failed";
constexpr std::string_view resultInterrupted = "interrupted";
constexpr int percentAll = 100;
constexpr int secondsDecimals = 3;
// Between the table's columns.
constexpr std::string_view columnGap = "  ";
// A message cut to fit its column ends so.
constexpr std::string_view cutMark = "...";
constexpr std::string_view noValue = "-";


// "ok", "interrupted" (a break's status) or "failed".
std::string resultWord(int exitStatus) {
  if (exitStatus == exitSuccess) return std::string(resultOk);
  return std::string(exitStatus > exitSignalBase ? resultInterrupted : resultFailed);
}

std::string resultWord(const BoardResult& result) { return resultWord(result.exitStatus); }

JsonObject chipObject(const ChipIds& ids) {
  JsonObject chip;
  const auto id = [&chip](std::string_view key, const std::optional<int>& value) {
    if (value) {
      chip.text(key, hexByte(*value));
    } else {
      chip.null(key);
    }
  };
  id("manufacturer_id", ids.manufacturer);
  id("device_id", ids.device);
  return chip;
}

std::string_view infoKey(ChipValue value) {
  switch (value) {
    case ChipValue::manufacturerId:
      return "manufacturer_id";
    case ChipValue::deviceId:
      return "device_id";
    case ChipValue::bootVector:
      return "boot_vector";
    case ChipValue::statusByte:
      return "status_byte";
    case ChipValue::securityBits:
      return "security_bits";
  }
  return "";
}

// Each value as the chip gave it, "refused" where a security bit forbade the
// read, null where the answer held neither.
JsonObject infoObject(const std::vector<ReadResult>& values) {
  JsonObject info;
  for (const ReadResult& value : values) {
    switch (value.kind) {
      case ReadResult::Kind::value:
        info.text(infoKey(value.what), hexByte(value.value));
        break;
      case ReadResult::Kind::refused:
        info.text(infoKey(value.what), "refused");
        break;
      case ReadResult::Kind::unreadable:
        info.null(infoKey(value.what));
        break;
    }
  }
  return info;
}

JsonObject comparisonObject(const Comparison& comparison) {
  std::vector<JsonObject> differences;
  for (const ByteDifference& difference : comparison.firstDifferences) {
    differences.push_back(JsonObject()
                              .text("address", hexAddress(difference.address))
                              .text("chip", hexByte(difference.chip))
                              .text("file", hexByte(difference.file)));
  }
  return JsonObject()
      .number("compared", static_cast<long long>(comparison.compared))
      .number("differing", static_cast<long long>(comparison.differing))
      .array("first_differences", differences);
}

std::string padded(std::string_view text, std::size_t width) {
  std::string cell(text);
  if (cell.size() < width) cell.resize(width, ' ');
  return cell;
}

std::string rightAligned(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

std::string serialText(const BoardResult& result) {
  if (!result.serialNumber) return std::string(noValue);
  return std::to_string(*result.serialNumber) + (result.succeeded() ? "" : " unused");
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// A cell of the table is short: it says what went wrong, and leaves the
// error's number and place ("Error 68 at pgm-ctr: 102: ") to the transcript
// under the table.
std::string tableResult(const BoardResult& result) {
  if (result.succeeded()) return std::string(resultOk);
  if (!result.failureWords.empty()) return result.failureWords;
  return result.message.empty() ? resultWord(result) : result.message;
}

std::string chipText(const ChipIds& ids) {
  const std::string text = chipIdsText(ids);
  return text.empty() ? std::string(noValue) : text;
}

std::string numberList(const std::vector<std::uint64_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  }
  return text;
}

}  // namespace

std::string phaseName(JobStep step) {
  switch (step) {
    case JobStep::starting:
      return "starting";
    case JobStep::awaitingBoard:
      return "waiting for a board";
    case JobStep::checkingFile:
      return "checking the file";
    case JobStep::connecting:
      return "connecting";
    case JobStep::erasing:
      return "erasing";
    case JobStep::programming:
      return "programming";
    case JobStep::readingBack:
      return "reading back";
    case JobStep::finishing:
      return "finishing";
    case JobStep::asking:
      return "asking the chip";
    case JobStep::erasingChip:
      return "erasing the chip";
    case JobStep::readingFlash:
      return "reading the flash";
    case JobStep::complete:
      return "complete";
    case JobStep::done:
      return "done";
  }
  return {};
}

std::string phaseKey(JobStep step) {
  switch (step) {
    case JobStep::awaitingBoard:
      return "waiting";
    case JobStep::checkingFile:
      return "checking";
    case JobStep::readingBack:
      return "reading-back";
    case JobStep::asking:
      return "asking";
    case JobStep::erasingChip:
      return "erasing-chip";
    case JobStep::readingFlash:
      return "reading-flash";
    default:
      return phaseName(step);
  }
}

int percentDone(const JobProgress& progress) {
  const JobStep step = progress.step;
  if (step < JobStep::programming) return 0;
  if (step > JobStep::programming) return percentAll;
  const long total = progress.recordsToSend;
  if (total <= 0) return 0;
  return static_cast<int>(std::min<long>(percentAll, progress.recordsSent * percentAll / total));
}

std::string progressJson(const PreparedJob& job, const std::string& port, int board,
                         const JobProgress& progress) {
  return JsonObject()
      .text("type", "progress")
      .text("port", port)
      .number("board", board)
      .text("job", job.jobName)
      .text("phase", phaseKey(progress.step))
      .number("percent", percentDone(progress))
      .line();
}

JsonObject resultObject(const BoardResult& result) {
  JsonObject object;
  object.text("type", "result").text("port", result.port).number("board", result.board);
  object.text("job", result.jobName);
  object.textOrNull("file", result.fileName);
  object.textOrNull("sha256", result.fileName.empty() ? std::string() : result.fileSha256);
  if (result.chipIds.manufacturer || result.chipIds.device) {
    object.object("chip", chipObject(result.chipIds));
  } else {
    object.null("chip");
  }
  object.text("result", resultWord(result)).number("exit_status", result.exitStatus);
  object.numberOrNull("error_number", result.errorNumber);
  object.textOrNull("message", result.message);
  if (result.serialNumber) {
    object.unsignedNumber("serial_number", *result.serialNumber);
    object.boolean("serial_used", result.succeeded());
  } else {
    object.null("serial_number").null("serial_used");
  }
  object.number("bytes", static_cast<long long>(result.bytes));
  object.number("seconds", result.seconds, secondsDecimals);
  if (!result.chipValues.empty()) object.object("info", infoObject(result.chipValues));
  if (result.comparison) object.object("comparison", comparisonObject(*result.comparison));
  object.text("transcript", result.transcript);
  return object;
}

std::string resultJson(const BoardResult& result) { return resultObject(result).line(); }

std::string logJson(const BoardResult& result, Machine& machine) {
  JsonObject object = resultObject(result);
  object.text("time", isoTime(machine.timeOfDay())).text("machine", machine.name());
  return object.line();
}

std::string refusedRunJson(const Run& run, const RunOutcome& outcome, const std::string& transcript,
                           const std::string& unwrapped) {
  JsonObject object;
  object.text("type", "result").null("port").null("board");
  object.null("job");
  object.textOrNull("file", run.settings.hexFileName).textOrNull("sha256", run.hexFileSha256);
  object.null("chip");
  const bool ok = outcome.exitStatus == exitSuccess;
  object.text("result", resultWord(outcome.exitStatus)).number("exit_status", outcome.exitStatus);
  object.numberOrNull("error_number", outcome.errorNumber);
  object.textOrNull("message", ok ? std::string() : failureLine(unwrapped));
  object.null("serial_number").null("serial_used").number("bytes", 0).number("seconds", 0.0, 0);
  object.text("transcript", transcript);
  return object.line();
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date(day);
  const hh_mm_ss clock(millis - day);
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
      static_cast<long>(clock.seconds().count()), static_cast<long>(clock.subseconds().count()));
  return text;
}

std::string resultText(const BoardResult& result) {
  if (!result.succeeded()) {
    std::string text = resultWord(result) + " (exit " + std::to_string(result.exitStatus) + ")";
    if (result.serialNumber) {
      text += ", serial number " + std::to_string(*result.serialNumber) + " unused";
    }
    return result.message.empty() ? text : text + ": " + result.message;
  }
  std::string text(resultOk);
  if (result.serialNumber) text += ", serial number " + std::to_string(*result.serialNumber);
  if (result.bytes > 0) text += ", " + std::to_string(result.bytes) + " bytes";
  return text + ", " + secondsText(result.seconds) + " s";
}

std::string boardResultLine(const BoardResult& result, bool byBoard) {
  const std::string board = byBoard ? ", board " + std::to_string(result.board) : std::string();
  return result.port + board + ": " + resultText(result);
}

void printResultTable(Console& console, const std::vector<BoardResult>& results) {
  struct Row {
    std::string port, chip, result, serial, bytes, seconds;
  };
  std::vector<Row> rows{{"Port", "Chip", "Result", "Serial", "Bytes", "Seconds"}};
  const bool byBoard =
      std::any_of(results.begin(), results.end(), [](const BoardResult& r) { return r.board > 1; });
  for (const BoardResult& result : results) {
    rows.push_back({result.port + (byBoard ? " #" + std::to_string(result.board) : ""),
                    chipText(result.chipIds), tableResult(result), serialText(result),
                    std::to_string(result.bytes), secondsText(result.seconds)});
  }
  std::size_t port = 0, chip = 0, serial = 0, bytes = 0, seconds = 0, result = 0;
  for (const Row& row : rows) {
    port = std::max(port, row.port.size());
    chip = std::max(chip, row.chip.size());
    result = std::max(result, row.result.size());
    serial = std::max(serial, row.serial.size());
    bytes = std::max(bytes, row.bytes.size());
    seconds = std::max(seconds, row.seconds.size());
  }
  // The result takes what the other columns leave of the line; a longer one
  // is cut, and the board's whole transcript follows the table.
  const std::size_t others = port + chip + serial + bytes + seconds + 5 * columnGap.size();
  const auto width = static_cast<std::size_t>(consoleWidth);
  const std::size_t room =
      width > others + cutMark.size() + 1 ? width - others : cutMark.size() + 1;
  result = std::min(result, room);
  console.endConsoleLine();
  for (const Row& row : rows) {
    std::string cell = row.result;
    if (cell.size() > result) cell = cell.substr(0, result - cutMark.size()) + std::string(cutMark);
    std::string line = padded(row.port, port) + std::string(columnGap) + padded(row.chip, chip) +
                       std::string(columnGap) + padded(cell, result) + std::string(columnGap) +
                       padded(row.serial, serial) + std::string(columnGap) +
                       rightAligned(row.bytes, bytes) + std::string(columnGap) +
                       rightAligned(row.seconds, seconds);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    console.printFinalLine(line);
  }
  for (const BoardResult& result : results) {
    if (result.succeeded()) continue;
    console.endConsoleLine();
    console.printFinalLine("Transcript of " + result.port +
                           (byBoard ? ", board " + std::to_string(result.board) : "") + ":");
    console.printTranscript(result.transcript);
  }
}

void printTotals(Console& console, const std::vector<BoardResult>& results) {
  const auto ok = std::count_if(results.begin(), results.end(),
                                [](const BoardResult& r) { return r.succeeded(); });
  std::vector<std::uint64_t> used;
  std::vector<std::uint64_t> unused;
  for (const BoardResult& result : results) {
    if (!result.serialNumber) continue;
    (result.succeeded() ? used : unused).push_back(*result.serialNumber);
  }
  std::sort(used.begin(), used.end());
  std::sort(unused.begin(), unused.end());
  console.printFinalLine("Boards: " + std::to_string(ok) + " ok, " +
                         std::to_string(static_cast<long>(results.size()) - ok) + " failed.");
  if (!used.empty() || !unused.empty()) {
    console.printFinalLine(
        "Serial numbers used: " + (used.empty() ? "none" : numberList(used)) +
        (unused.empty() ? "." : "; taken by a failed board, unused: " + numberList(unused) + "."));
  }
}

int commonStatus(const std::vector<BoardResult>& results) {
  std::set<int> failed;
  for (const BoardResult& result : results) {
    if (!result.succeeded()) failed.insert(result.exitStatus);
  }
  if (failed.empty()) return exitSuccess;
  return failed.size() == 1 ? *failed.begin() : exitFailure;
}

}  // namespace romsend
