#pragma once

#include <string>

namespace romsend {

// The run's settings, filled once from the command line and never changed.
struct Settings {
  std::string hexFileName;        // bare name as the directory search reported it
  std::string hexFilePath;        // searched directory part + hexFileName
  std::string portName = "com1";  // "com1".."com4" or a device path
  float baudRate = 9600;
  float crystalMhz = 22;
  int chipIndex = 0;  // row of ChipTable
  bool secure = false;
  bool verify = false;  // --verify: read the flash back after programming
  std::string range;    // --range=SSSS-EEEE as typed: what --read reads
};

}  // namespace romsend
