#pragma once
// One command exchange with the boot loader, and the run's one budget of
// failed replies.

#include <cstdint>
#include <string>
#include <vector>

#include "run/error_advice.h"
#include "run/run_error.h"
#include "serial/replies.h"

namespace romsend {

struct Run;

struct RetryBudget {
  static constexpr int perRun = 10;  // the failure that brings it to 0 ends the run
  int remaining = perRun;
};

struct IspExchange {
  bool lineEndBefore = false;
  std::string message{};  // printed at the start of every attempt; may be empty
  bool messageEndsLine = false;
  std::string record{};       // written to the port
  bool recordLineEnd = true;  // CR after the record; only the ping has none
  char acceptedReply = '.';
  char rejectReply = 0;          // 0: none
  std::string rejectReport{};    // printed instead of "Bad response.." on rejectReply,
  float rejectReportNumber = 0;  // followed by this number (printNumber)
  std::int64_t replyWaitTicks = responsePolls;  // how long the reply may take, beyond the line
  // For a command the chip may still be working on when its wait ends (an
  // erase): silence ends the run after this many sendings, each a new start
  // of the work, with noAnswerReport; 0: silence is a failed reply like any.
  int sendingsWithoutAnswer = 0;
  std::vector<std::string> noAnswerReport{};
  // The retry limit's message comes before noAnswerReport.
  bool noAnswerIsRetryLimit = false;
  // What follows the retry limit's message when this exchange used the
  // budget up; a last "R" has advice of its own.
  LimitAdvice retryLimitAdvice = LimitAdvice::none;
};

// What the wait for the exchange's answer expects on the line: the record
// and its CR, the echo of the record (the ping's "U" has none), the answer.
AnswerWait answerWaitFor(const IspExchange& exchange);

// Repeats the exchange until acceptedReply arrives; ends the run when the
// budget is used up, and at once when the chip's security bits refuse a
// record ("P" or "L").
void exchangeCommand(Run& run, const IspExchange& exchange, Place at);
// Spends one failed reply; ends the run on the last, with `advice` after the
// retry limit's message.
void countRetry(Run& run, LimitAdvice advice = LimitAdvice::none);

}  // namespace romsend
