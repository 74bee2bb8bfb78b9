#pragma once
// What a line of a shared log says about where and when a board was done:
// the machine's name and the time of day, which only the system knows.

#include <chrono>
#include <string>

namespace romsend {

class Machine {
 public:
  virtual ~Machine() = default;
  // The machine's own name ("bench-3"); empty where the system tells none.
  virtual std::string name() = 0;
  // The time of day, UTC.
  virtual std::chrono::system_clock::time_point timeOfDay() = 0;
};

// The system's own, by the rules of the system the program was built for.
class SystemMachine final : public Machine {
 public:
  std::string name() override;
  std::chrono::system_clock::time_point timeOfDay() override {
    return std::chrono::system_clock::now();
  }
};

// A machine of no name at the start of 1970: for runs that write no log.
class UnknownMachine final : public Machine {
 public:
  std::string name() override { return {}; }
  std::chrono::system_clock::time_point timeOfDay() override { return {}; }
};

inline Machine& unknownMachine() {
  static UnknownMachine none;
  return none;
}

}  // namespace romsend
