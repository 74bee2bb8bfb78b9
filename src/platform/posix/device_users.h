#pragma once
// Who may use a serial device and who does: what the system tells beyond
// "busy" and "permission denied", so that the user knows what to close or
// which group to join.

#include <string>

namespace romsend {

// The program that holds `devicePath` open, by its name and process number
// ("minicom (process 1234)"), found among the open files of the processes
// under `procRoot` (Linux's /proc); empty where the system does not tell
// (no such tree, processes of other users). Only reads links; our own
// process is passed over.
std::string deviceHolder(const std::string& devicePath, const std::string& procRoot = "/proc");

// The group whose members may open `devicePath` ("dialout"); empty when it
// has none to join (the superuser's group) or cannot be told.
std::string deviceGroup(const std::string& devicePath);

}  // namespace romsend
