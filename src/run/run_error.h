#pragma once
// The run's error: a failing operation throws it instead of returning, and
// the ends of a run unwind to one place (runRomsend) that turns it into the
// fatal report and the exit status.

#include <exception>
#include <string>
#include <utility>

namespace romsend {

// Error numbers, fixed per kind of failure. They are what the fatal report
// shows, so they never change.
namespace err {
inline constexpr int overflow = 6;
inline constexpr int subscriptOutOfRange = 9;
inline constexpr int deviceTimeout = 24;
inline constexpr int fileNotFound = 53;
inline constexpr int deviceIoError = 57;
inline constexpr int inputPastEnd = 62;
inline constexpr int badPortText = 64;
inline constexpr int deviceUnavailable = 68;
inline constexpr int bufferOverflow = 69;
inline constexpr int permissionDenied = 70;
inline constexpr int pathNotFound = 76;
}  // namespace err

// The place in the program where the failing operation was called. Every
// call site that can raise has its own fixed number; each module owns a range
// so that numbers never collide:
//   run 100-199, settings 200-299, hexfile 300-399, isp 400-499,
//   serial 500-599.
using Place = int;

// What a failing operation failed on, so that the fatal report can say so
// in plain words (the texts are beside the numbers, in error_advice.cpp).
enum class Subject {
  none,
  commandLine,  // a number or setting of the command line
  port,         // the serial port
  portHeld,     // the serial port, which another program holds
  portRefused,  // the serial port, held or not ours: the system says no more
  hexFile,      // the HEX file read
  folder,       // the folder the HEX file was searched in
  newFile,      // the file --read writes
  portList,     // the machine's list of serial ports
};

struct RunError : std::exception {
  RunError(int errorNumber, Place at, Subject about = Subject::none, std::string aboutName = {},
           std::string aboutDetail = {})
      : number(errorNumber),
        place(at),
        subject(about),
        name(std::move(aboutName)),
        detail(std::move(aboutDetail)) {}
  const char* what() const noexcept override { return "romsend run error"; }
  int number;
  Place place;
  Subject subject;
  std::string name;  // the port, file or folder by name; empty: the run's own
  // What the system told beyond the number: the program that holds the
  // port, the group that may open it.
  std::string detail;
  // Where in a file it failed, as "FILE:LINE:COLUMN: what is wrong": a
  // line of its own after the plain words.
  std::string where;
};

// Exit statuses, by what failed rather than by where it showed, so that a
// script or a Makefile can tell a missing file from a silent chip. The
// manual page and the README hold the same table.
inline constexpr int exitSuccess = 0;
// The chip refused or failed (an "R" or "P" to the end of the budget, a
// read-back other than what was programmed), and whatever fits no other row.
inline constexpr int exitFailure = 1;
// The command line is wrong: an unknown or misplaced option, a number no
// keyword takes, a rate not on the list.
inline constexpr int exitBadCommandLine = 2;
// A file is missing, refused or in the way: the HEX file, the file --read
// would write.
inline constexpr int exitFileFault = 3;
// The serial port cannot be opened or used, or went away.
inline constexpr int exitPortFault = 4;
// The chip never answered: the ping to the end of the budget, an erase
// that never finished.
inline constexpr int exitChipSilent = 5;
// --verify or --compare found the chip holding other bytes than the file.
inline constexpr int exitDifference = 6;
inline constexpr int exitSignalBase = 128;  // plus the signal's number

// Thrown by endRun: the run is over. Not an error; runRomsend catches it,
// closes whatever is still open and returns the status.
struct RunEnd {
  int exitStatus;
};

[[noreturn]] inline void endRun(int exitStatus) { throw RunEnd{exitStatus}; }

[[noreturn]] inline void raise(int errorNumber, Place at, Subject about = Subject::none,
                               std::string aboutName = {}, std::string aboutDetail = {}) {
  throw RunError(errorNumber, at, about, std::move(aboutName), std::move(aboutDetail));
}

}  // namespace romsend
