#pragma once
// The command line of romsend-sim.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "isp_loader.h"
#include "pty_session.h"
#include "simulated_target.h"

namespace romsend::sim {

struct SimOptions {
  bool help = false;
  LoaderConfig loader;
  ProgrammingTime timing;
  SessionOptions session;
  std::string flashFile;  // read into loader.flash by the caller
  std::string imagePath;
  std::string summaryPath;
  std::string linkPath;
  // Sessions served one after another on the same device; the chip keeps
  // what it holds from one to the next, as a board on its cable does.
  unsigned sessions = 1;
  // Answers that come late, by record, and whether what follows passes them.
  std::map<unsigned, std::chrono::milliseconds> lateAnswers;
  bool lateOvertaken = false;
};

// Throws std::invalid_argument with a message for the user.
SimOptions parseSimOptions(const std::vector<std::string>& args);

// Record numbers: "3", "3,7", "2-5,9".
std::set<unsigned> parseRecordList(const std::string& text);

// Late answers: "4:3300", "4:3300,7:500".
std::map<unsigned, std::chrono::milliseconds> parseLateAnswers(const std::string& text);

std::string simUsage();

}  // namespace romsend::sim
