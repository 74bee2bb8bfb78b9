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
};

}  // namespace romsend
