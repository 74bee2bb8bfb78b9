/*
 * Starts a program with its standard output on a pipe and collects that output, the exit status
 * and the peak memory. What is read from the pipe gathers in one buffer: readLine takes whole
 * lines off its front and wait hands over the remainder, so lines already read are missing from
 * the final output. After wait the object no longer holds a child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace romsend::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& directory) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end closed, the pipe ends when the child does; otherwise readLine
  // would sit out its whole limit after the child's end.
  close(pipeEnds[1]);
  out_ = pipeEnds[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool ChildProcess::readMore(std::chrono::milliseconds limit) {
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string ChildProcess::readLine(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readMore(left)) return {};
  }
}

void ChildProcess::signal(int signalNumber) {
  if (pid_ > 0) kill(pid_, signalNumber);
}

Finished ChildProcess::wait(std::chrono::milliseconds limit) {
  Finished finished;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  rusage usage{};
  for (;;) {
    // Emptied before each look at the child: one that blocks on a full pipe would never end.
    while (readMore(std::chrono::milliseconds(10))) {
    }
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
      break;
    }
  }
  finished.peakMemoryKilobytes = usage.ru_maxrss;
  // Fetches what the child wrote between the last read and its end.
  while (readMore(std::chrono::milliseconds(0))) {
  }
  // The child is reaped and its number may be given to another process, so neither signal nor the
  // destructor may use it again.
  pid_ = -1;
  // A child killed at the limit gives 128 + 9 = 137.
  finished.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.output = pending_;
  pending_.clear();
  return finished;
}

}  // namespace romsend::testing
