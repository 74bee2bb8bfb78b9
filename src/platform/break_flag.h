#pragma once
// The user's break request (Ctrl+C, or SIGTERM/SIGHUP). The console looks at
// it before each item it prints, and every wait of the serial link between
// slices of its wait.

namespace romsend {

class BreakFlag {
 public:
  virtual ~BreakFlag() = default;
  // The signal number of a pending break request, or 0 when there is none.
  virtual int pendingSignal() const = 0;
};

// Never requests a break.
class NoBreak final : public BreakFlag {
 public:
  int pendingSignal() const override { return 0; }
};

// The shared instance for whatever is never interrupted.
inline BreakFlag& neverBreak() {
  static NoBreak none;
  return none;
}

// SIGINT, SIGTERM and SIGHUP set the flag instead of killing the process;
// SIGPIPE is ignored. Install once, from main.
class SignalBreakFlag final : public BreakFlag {
 public:
  SignalBreakFlag();
  int pendingSignal() const override;
};

}  // namespace romsend
