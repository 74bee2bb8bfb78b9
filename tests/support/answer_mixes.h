#pragma once
// Mixes of what a line does to the loader's answers (late ones, in order or
// overtaken, lost ones, doubled ones, refusals beside them), for runs in
// process on the virtual clock and through romsend-sim in real time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "serial/replies.h"

namespace romsend::testing {

// About how long the program waits for the answer to a record of
// `recordChars` characters at `baud`: the chip's three seconds (`polls`
// clock ticks) and the line.
Clock::Duration waitBound(unsigned baud, std::size_t recordChars,
                          std::int64_t polls = responsePolls);

// One mix of faults. The loader numbers the records it receives: 1 the
// crystal, 2 the erase of block 0, then the HEX lines and the end record.
struct AnswerMix {
  unsigned baud = 9600;
  unsigned perRecord = 16;
  unsigned records = 4;
  struct Late {
    Clock::Duration delay;
    bool overtaken;
  };
  std::map<unsigned, Late> late;
  std::set<unsigned> replyR, replyX, dropped, doubled;

  std::size_t faults() const;
  // The HEX file: `records` data records of `perRecord` bytes from 0000.
  std::string hex() const;
  std::string describe() const;
  // The same faults as romsend-sim's options (all late answers of one kind).
  std::vector<std::string> simOptions() const;
};

struct MixLimits {
  std::vector<unsigned> bauds{1200, 9600, 115200};
  std::size_t mostFaults = 6;
  double mostLateness = 3.0;        // times the wait's bound
  bool oneKindOfLateness = false;   // all late answers overtaken, or none
  // An erase whose answer is lost is waited for 30 s, and two lost answers
  // to it end the run.
  bool eraseAnswersLost = true;
};

// Up to limits.mostFaults faults on the crystal, the erase, the HEX lines
// and the end record; late ones from half the wait's bound to mostLateness
// times it.
AnswerMix randomMix(std::mt19937& random, const MixLimits& limits = {});

}  // namespace romsend::testing
