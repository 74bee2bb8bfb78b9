#include "answer_mixes.h"

#include <sstream>

#include "hex_image.h"
#include "serial/replies.h"
#include "serial/serial_port.h"

namespace romsend::testing {

namespace {

constexpr unsigned recordSizes[] = {16, 127};
constexpr unsigned eraseRecord = 2;

std::string recordList(const std::set<unsigned>& records) {
  std::string list;
  for (const unsigned r : records) list += (list.empty() ? "" : ",") + std::to_string(r);
  return list;
}

}  // namespace

Clock::Duration waitBound(unsigned baud, std::size_t recordChars, std::int64_t polls) {
  const Clock::Duration c((10'000'000'000LL + baud - 1) / baud);
  return tickStart(polls) + static_cast<std::int64_t>(2 * recordChars + 1 + longestAnswer) * c;
}

std::size_t AnswerMix::faults() const {
  return late.size() + replyR.size() + replyX.size() + dropped.size() + doubled.size();
}

std::string AnswerMix::hex() const { return sim::filledHexImage(perRecord, perRecord * records); }

std::string AnswerMix::describe() const {
  std::ostringstream text;
  text << baud << " baud, " << records << " records of " << perRecord << " bytes;";
  for (const auto& [record, l] : late) {
    text << " late " << record << " by "
         << std::chrono::duration_cast<std::chrono::milliseconds>(l.delay).count() << "ms"
         << (l.overtaken ? " (overtaken)" : "");
  }
  for (const auto r : replyR) text << " R " << r;
  for (const auto r : replyX) text << " X " << r;
  for (const auto r : dropped) text << " dropped " << r;
  for (const auto r : doubled) text << " doubled " << r;
  return text.str();
}

std::vector<std::string> AnswerMix::simOptions() const {
  std::vector<std::string> options;
  if (!late.empty()) {
    std::string list;
    bool overtaken = false;
    for (const auto& [record, l] : late) {
      list += (list.empty() ? "" : ",") + std::to_string(record) + ":" +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(l.delay).count());
      overtaken = overtaken || l.overtaken;
    }
    options.push_back("--late-answers=" + list);
    if (overtaken) options.push_back("--late-overtaken");
  }
  if (!replyR.empty()) options.push_back("--reply-r=" + recordList(replyR));
  if (!replyX.empty()) options.push_back("--reply-x=" + recordList(replyX));
  if (!dropped.empty()) options.push_back("--drop-answer=" + recordList(dropped));
  if (!doubled.empty()) options.push_back("--duplicate-answer=" + recordList(doubled));
  return options;
}

AnswerMix randomMix(std::mt19937& random, const MixLimits& limits) {
  AnswerMix mix;
  mix.baud = limits.bauds[random() % limits.bauds.size()];
  mix.perRecord = recordSizes[random() % 2];
  mix.records = 4 + static_cast<unsigned>(random() % 5);
  const unsigned lastRecord = mix.records + 3;
  const std::size_t faults = 1 + random() % limits.mostFaults;
  const auto recordChars = 11 + 2 * static_cast<std::size_t>(mix.perRecord);
  const bool overtakenMix = random() % 4 != 0;
  for (std::size_t i = 0; i < faults; ++i) {
    const unsigned record = 1 + static_cast<unsigned>(random() % lastRecord);
    switch (random() % 6) {
      case 0:
      case 1: {
        const double factor =
            0.5 + (limits.mostLateness - 0.5) * static_cast<double>(random() % 1000) / 1000;
        const auto delay = std::chrono::duration_cast<Clock::Duration>(
            factor * waitBound(mix.baud, recordChars));
        const bool overtaken = limits.oneKindOfLateness ? overtakenMix : random() % 4 != 0;
        mix.late[record] = {delay, overtaken};
        break;
      }
      case 2:
        mix.replyR.insert(record);
        break;
      case 3:
        mix.replyX.insert(record);
        break;
      case 4:
        // The erase is record 2, or later by as many records as went again
        // before it.
        if (limits.eraseAnswersLost || record > eraseRecord + limits.mostFaults) {
          mix.dropped.insert(record);
        }
        break;
      default:
        mix.doubled.insert(record);
        break;
    }
  }
  return mix;
}

}  // namespace romsend::testing
