#include "serial/replies.h"

#include <string_view>

#include "run/run.h"

namespace romsend {

namespace place {
inline constexpr Place drainRead = 501;
inline constexpr Place replyRead = 502;
}  // namespace place

namespace {

// The characters that end a wait for a reply.
constexpr std::string_view replyChars = "UXR.";
// Line ends the target may send around a reply; they never count as one.
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';

// One poll of waitResponse, and readReply's looks at the buffer.
constexpr double pollSeconds = 0.08;         // 1 tick
constexpr double secondLookSeconds = 0.16;   // 3 ticks
constexpr double replyBytesPerSecond = 250;  // divided by the baud rate: the rest of the answer
// The 18-character read gives up after as long as waitResponse waits.
constexpr int replyReadTicks = responsePolls;

bool holdsReply(const ResponseChar& response) {
  return response.size() == 1 && replyChars.find(response[0]) != std::string_view::npos;
}

}  // namespace

void drainInput(Run& run) {
  run.responseChar.clear();
  SerialErrorSpan span(run);
  while (!run.port.receiveBufferEmpty()) {
    std::string c;
    span.attempt([&] { c = run.port.readChars(1, place::drainRead); });
    if (c[0] != carriageReturn && c[0] != lineFeed) run.responseChar = c;
  }
}

void waitResponse(Run& run) {
  drainInput(run);
  if (holdsReply(run.responseChar)) return;
  for (int poll = 0; poll < responsePolls; ++poll) {
    run.port.pause(pollSeconds);
    drainInput(run);
    if (holdsReply(run.responseChar)) return;
  }
}

void readReply(Run& run) {
  if (run.port.receiveBufferEmpty()) run.port.pause(pollSeconds);
  if (run.port.receiveBufferEmpty()) run.port.pause(secondLookSeconds);
  run.port.pause(pollSeconds);
  run.port.pause(replyBytesPerSecond / run.settings.baudRate);
  withSerialErrorHandler(run, [&] {
    const Clock::Duration deadline = tickStart(tickAt(run.clock.now()) + replyReadTicks);
    run.readBuffer = run.port.readChars(readReplyLength, place::replyRead, deadline);
  });
  drainInput(run);
}

}  // namespace romsend
