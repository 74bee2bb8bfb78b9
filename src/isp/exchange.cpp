#include "isp/exchange.h"

#include "run/run.h"

namespace romsend {

namespace {

constexpr std::string_view badResponse = "Bad response..";
constexpr std::string_view retryLimit = "Coms retry limit exceeded, exiting";

// A T89C51RD2 whose security bits forbid writing answers every write "P"
// (or "L"); sending it again can only give the same answer.
constexpr std::string_view securityRefusals = "PL";

[[noreturn]] void endOnSecurityRefusal(Run& run, char answer) {
  closeHexFile(run);
  if (run.console.column() != 0) run.console.endConsoleLine();
  run.console.printText(std::string("The chip answered \"") + answer +
                        "\": its security bits forbid this write.");
  run.console.endConsoleLine();
  run.console.printText("Only a full erase clears them: romsend --erase-all erases the whole chip.");
  run.console.endConsoleLine();
  endRun(exitFailure);
}

[[noreturn]] void endOnNoAnswer(Run& run, const IspExchange& exchange) {
  closeHexFile(run);
  if (exchange.noAnswerIsRetryLimit) {
    run.console.printText(badResponse);
    run.console.endConsoleLine();
    run.console.endConsoleLine();
    run.console.printText(retryLimit);
    run.console.endConsoleLine();
  } else if (run.console.column() != 0) {
    run.console.endConsoleLine();
  }
  for (const std::string& line : exchange.noAnswerReport) printWrapped(run.console, line);
  endRun(exitFailure);
}

}  // namespace

AnswerWait answerWaitFor(const IspExchange& exchange) {
  const std::size_t lineEnd = exchange.recordLineEnd ? 1 : 0;
  return {.sent = exchange.record.size() + lineEnd,
          .echo = exchange.recordLineEnd ? exchange.record.size() : 0,
          .ticks = exchange.replyWaitTicks};
}

void exchangeCommand(Run& run, const IspExchange& exchange, Place at) {
  const AnswerWait wait = answerWaitFor(exchange);
  for (int silentSendings = 0;;) {
    if (exchange.lineEndBefore) run.console.endConsoleLine();
    if (!exchange.message.empty()) {
      run.console.printText(exchange.message);
      if (exchange.messageEndsLine) run.console.endConsoleLine();
    }
    if (exchange.recordLineEnd) {
      run.port.writeLine(exchange.record, at);
    } else {
      run.port.writeText(exchange.record, at);
    }
    // Only a record's answer can be ".": a ping that went unanswered leaves
    // nothing that could pass for one.
    if (!waitResponse(run, wait) && exchange.recordLineEnd) run.answerDoubt.waitGaveUp();
    const ResponseChar& answer = run.responseChar;
    if (answer == std::string(1, exchange.acceptedReply)) return;
    if (exchange.recordLineEnd && answer.size() == 1 &&
        securityRefusals.find(answer[0]) != std::string_view::npos) {
      endOnSecurityRefusal(run, answer[0]);
    }
    if (answer.empty() && ++silentSendings == exchange.sendingsWithoutAnswer) {
      endOnNoAnswer(run, exchange);
    }
    const bool rejected =
        exchange.rejectReply != 0 && answer == std::string(1, exchange.rejectReply);
    if (rejected) {
      run.console.printText(exchange.rejectReport);
      run.console.printNumber(exchange.rejectReportNumber);
    } else {
      run.console.printText(badResponse);
    }
    run.console.endConsoleLine();
    countRetry(run, rejected ? LimitAdvice::refusedToProgram : exchange.retryLimitAdvice);
    // A late answer to this attempt must not answer the next one.
    settleLine(run);
  }
}

void countRetry(Run& run, LimitAdvice advice) {
  if (--run.retryBudget.remaining > 0) return;
  closeHexFile(run);
  run.console.endConsoleLine();
  run.console.printText(retryLimit);
  run.console.endConsoleLine();
  for (const std::string& line : adviceFor(advice, run.settings)) printWrapped(run.console, line);
  endRun(exitFailure);
}

}  // namespace romsend
