#pragma once
// Running the real binaries as a user would: a child process with its
// standard output captured.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace romsend::testing {

struct Finished {
  int exitStatus = -1;  // 128 + signal when it was killed
  std::string output;
  long peakMemoryKilobytes = 0;  // the child's largest resident set
};

// A child whose standard output we read.
class ChildProcess {
 public:
  // Started in `directory`, or in ours where it is empty.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& directory = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of output (without its line end), waiting at most `limit`;
  // empty when none came.
  std::string readLine(std::chrono::milliseconds limit);
  void signal(int signalNumber);
  // Waits for the end, at most `limit` (then kills it), with the rest of the
  // output.
  Finished wait(std::chrono::milliseconds limit);

 private:
  bool readMore(std::chrono::milliseconds limit);
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace romsend::testing
