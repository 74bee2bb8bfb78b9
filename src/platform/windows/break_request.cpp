#include "platform/windows/break_request.h"

#include <atomic>
#include <csignal>

#include "platform/break_flag.h"

namespace romsend {

static_assert(ctrlCSignal == SIGINT && ctrlBreakSignal == SIGBREAK);

namespace {

std::atomic<int> requestedSignal{0};

}  // namespace

HANDLE breakRequestEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onConsoleControl(DWORD controlType) {
  int signal = 0;
  if (controlType == CTRL_C_EVENT) signal = ctrlCSignal;
  if (controlType == CTRL_BREAK_EVENT) signal = ctrlBreakSignal;
  if (signal == 0) return FALSE;
  int none = 0;
  requestedSignal.compare_exchange_strong(none, signal);  // the first request counts
  SetEvent(breakRequestEvent());
  return TRUE;
}

int pendingBreakSignal() { return requestedSignal.load(); }

void clearBreakRequest() {
  requestedSignal.store(0);
  ResetEvent(breakRequestEvent());
}

SignalBreakFlag::SignalBreakFlag() {
  breakRequestEvent();  // made before the handler can need it
  // Ctrl+C reaches the handlers even where the parent started us with it
  // turned off, as installing a signal handler overrides an inherited SIG_IGN.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

int SignalBreakFlag::pendingSignal() const { return pendingBreakSignal(); }

}  // namespace romsend
