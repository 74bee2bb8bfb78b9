#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace romsend {

// Where a setting's value came from: its default, a line of the settings
// file, or the command line (a word or an option).
struct SettingOrigin {
  enum class Source { byDefault, file, commandLine };
  Source source = Source::byDefault;
  int line = 0;  // of the settings file

  bool operator==(const SettingOrigin&) const = default;
};

// The run's settings, filled once from the command line and the settings
// file, and never changed.
struct Settings {
  std::string hexFileName;        // bare name as the directory search reported it
  std::string hexFilePath;        // searched directory part + hexFileName
  std::string portName = "com1";  // "com1".."com4" or a device path
  float baudRate = 9600;
  float crystalMhz = 22;
  int chipIndex = 0;  // row of ChipTable
  bool secure = false;

  // What the options that change a job set, as typed.
  bool verify = false;        // --verify: read the flash back after programming
  bool noHandshake = false;   // --no-handshake: every job that opens a port
  std::string enterSequence;  // --enter=SEQ: every job that opens a port
  std::string leaveSequence;  // --leave=SEQ: every job that opens a port
  std::string boardName;      // --board=NAME: every job that opens a port
  std::string range;          // --range=SSSS-EEEE: what --read reads
  int packLimit = 0;          // --pack=N: the most data bytes a packed record holds; 0: not given
  bool noPack = false;        // --no-pack: the file's own records, whatever the chip

  // A production line: several boards, a serial number each, results that
  // a script reads.
  std::string ports;        // --ports=P1,P2,...: the job on each at once
  bool repeat = false;      // --repeat: a board after another on each port
  int repeatBoards = 0;     // --repeat=N: until N have succeeded; 0: until stopped
  std::string serial;       // --serial=ADDR:BYTES:FORM
  std::string serialFile;   // --serial-file=FILE; empty: romsend-serial.txt
  std::string serialStart;  // --serial-start=N: a new serial number file, from N
  bool json = false;        // --json: results on standard output as JSON lines
  std::string logFile;      // --log=FILE: each board's result added to FILE

  // The new file --read writes the flash into, as typed.
  std::string readInto;

  // The settings file that was read, by the name it was found under; empty:
  // none. And where each setting of that file's names ("port", "verify")
  // came from; a setting not named here has its default.
  std::string settingsFile;
  std::map<std::string, SettingOrigin, std::less<>> origins;
  // Where a settings file was looked for; empty where --config named it or
  // --no-config asked for none.
  std::vector<std::string> settingsPlaces;

  SettingOrigin originOf(std::string_view setting) const {
    const auto found = origins.find(setting);
    return found == origins.end() ? SettingOrigin{} : found->second;
  }
};

}  // namespace romsend
