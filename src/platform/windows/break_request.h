#pragma once
// Ctrl+C and Ctrl+Break reach a console program as control events, on a
// thread of their own. The handler records the request and sets an event,
// so that a wait on the serial device ends at once, as a signal interrupts
// poll() on POSIX.

#include <windows.h>

namespace romsend {

// The signal numbers the C runtime gives the two keys; a break ends the run
// with 128 plus the number (130 for Ctrl+C, 149 for Ctrl+Break).
inline constexpr int ctrlCSignal = 2;       // SIGINT
inline constexpr int ctrlBreakSignal = 21;  // SIGBREAK

// Set (manual reset) once a break has been requested.
HANDLE breakRequestEvent();

// What the console control handler does with an event: records Ctrl+C and
// Ctrl+Break and says it took them; leaves every other event (the window
// closed, logoff, shutdown) to the system, which ends the process.
BOOL WINAPI onConsoleControl(DWORD controlType);

// The recorded request's signal number, or 0.
int pendingBreakSignal();

// Forgets a request: for tests, which share one process.
void clearBreakRequest();

}  // namespace romsend
