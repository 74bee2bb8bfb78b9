#pragma once
// The plain words that follow a fatal report: what failed, on which port or
// file, and what to do next.

#include <string>
#include <vector>

#include "platform/port_list.h"
#include "run/run_error.h"
#include "settings/settings.h"

namespace romsend {

// One or two lines for the error, with the port or file it failed on named;
// none for an error the table does not know. A port that is not there is
// followed by the ports `ports` lists, where it is given.
std::vector<std::string> adviceFor(const RunError& error, const Settings& settings,
                                   PortLister* ports = nullptr);

// What follows "Coms retry limit exceeded, exiting", by what used the budget
// up: nothing, the ping that was never answered, or a record the chip would
// not program.
enum class LimitAdvice { none, unansweredPing, refusedToProgram };
std::vector<std::string> adviceFor(LimitAdvice advice, const Settings& settings);

// The exit status of a run that ends with the fatal report of `error`: by
// what failed, from the table beside the texts.
int exitStatusFor(const RunError& error);
// The exit status of a run that ends on the retry limit, by what used the
// budget up: a ping never answered is a silent chip.
int exitStatusFor(LimitAdvice advice);

// Every error number the program can raise, with what it can fail on and
// the exit status it gives: the rows of the table, for tests.
struct ErrorKind {
  int number;
  Subject subject;
  int exitStatus;
};
std::vector<ErrorKind> knownErrors();

}  // namespace romsend
