#include <signal.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "platform/break_flag.h"

namespace romsend {

namespace {

// Read by every board's thread of several at once, written by the handler:
// an atomic that needs no lock is both signal-safe and free of data races.
std::atomic<int> breakSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onBreakSignal(int signal) {
  int none = 0;
  breakSignal.compare_exchange_strong(none, signal);
}

}  // namespace

SignalBreakFlag::SignalBreakFlag() {
  struct sigaction action {};
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in progress wakes up
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int SignalBreakFlag::pendingSignal() const { return breakSignal.load(); }

}  // namespace romsend
