#include <signal.h>

#include <csignal>
#include <initializer_list>

#include "platform/break_flag.h"

namespace romsend {

namespace {

volatile std::sig_atomic_t breakSignal = 0;

extern "C" void onBreakSignal(int signal) {
  if (breakSignal == 0) breakSignal = signal;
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

int SignalBreakFlag::pendingSignal() const { return breakSignal; }

}  // namespace romsend
