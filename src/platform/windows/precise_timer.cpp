#include "platform/windows/precise_timer.h"

#include <mmsystem.h>

#include <algorithm>

namespace romsend {

namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which older SDK headers lack.
constexpr DWORD highResolutionTimer = 0x00000002;
// The system counts due times in units of 100 ns; negative is relative.
constexpr long long nanosPerUnit = 100;
constexpr UINT finestTickMillis = 1;

HANDLE makeTimer() {
  if (const HANDLE timer =
          CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimer, TIMER_ALL_ACCESS)) {
    return timer;
  }
  // Kept for the life of the process; the system undoes it at the exit.
  timeBeginPeriod(finestTickMillis);
  return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

}  // namespace

PreciseTimer::PreciseTimer() : timer_(makeTimer()) {}

PreciseTimer::~PreciseTimer() {
  if (timer_ != nullptr) CloseHandle(timer_);
}

void PreciseTimer::sleepFor(std::chrono::nanoseconds wait) {
  LARGE_INTEGER due;
  due.QuadPart = -std::max<long long>(1, (wait.count() + nanosPerUnit - 1) / nanosPerUnit);
  if (timer_ == nullptr || !SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
    Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    return;
  }
  WaitForSingleObject(timer_, INFINITE);
}

PreciseTimer& threadTimer() {
  thread_local PreciseTimer timer;
  return timer;
}

}  // namespace romsend
