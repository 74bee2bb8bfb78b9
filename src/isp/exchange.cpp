#include "isp/exchange.h"

#include "run/run.h"

namespace romsend {

namespace {

constexpr std::string_view badResponse = "Bad response..";
constexpr std::string_view retryLimit = "Coms retry limit exceeded, exiting";

}  // namespace

void exchangeCommand(Run& run, const IspExchange& exchange, Place at) {
  for (;;) {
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
    waitResponse(run, exchange.replyWaitTicks);
    if (run.responseChar == std::string(1, exchange.acceptedReply)) return;
    if (exchange.rejectReply != 0 && run.responseChar == std::string(1, exchange.rejectReply)) {
      run.console.printText(exchange.rejectReport);
      run.console.printNumber(exchange.rejectReportNumber);
    } else {
      run.console.printText(badResponse);
    }
    run.console.endConsoleLine();
    countRetry(run);
  }
}

void countRetry(Run& run) {
  if (--run.retryBudget.remaining > 0) return;
  closeEverything(run);
  run.console.endConsoleLine();
  run.console.printText(retryLimit);
  run.console.endConsoleLine();
  endRun(exitFailure);
}

}  // namespace romsend
