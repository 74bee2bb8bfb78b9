#pragma once
// Everything one run holds: the outside world it was handed, the settings,
// and the state the phases share. Phases are free functions on a Run.

#include <memory>
#include <string>
#include <vector>

#include "hexfile/data_summary.h"
#include "hexfile/file_image.h"
#include "hexfile/hex_line.h"
#include "hexfile/integrity_pass.h"
#include "isp/answer_doubt.h"
#include "isp/exchange.h"
#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "platform/port_list.h"
#include "platform/serial_device.h"
#include "run/console.h"
#include "run/job_progress.h"
#include "serial/line_sequence.h"
#include "serial/replies.h"
#include "serial/serial_error.h"
#include "serial/serial_port.h"
#include "settings/settings.h"

namespace romsend {

// The outside world, wired by main (POSIX) or by a test (fakes).
struct RunEnvironment {
  ConsoleDevice& console;
  BreakFlag& breakFlag;
  FileSystem& files;
  Clock& clock;
  SerialDevice& serial;
  PortLister& ports = noPorts();
};

struct Run {
  explicit Run(RunEnvironment& environment);

  Console console;
  FileSystem& files;
  Clock& clock;
  PortLister& ports;

  Settings settings;
  // What the board's lines do right after the port opens and before it
  // closes (--board, --enter, --leave); empty: nothing.
  LineSequence enterLines;
  LineSequence leaveLines;
  // The open HEX file, or after the integrity pass the bytes it checked;
  // null when closed.
  std::unique_ptr<ByteReader> hexFile;
  SerialPort port;
  SerialErrorHandlerState serialErrorHandler;
  ResponseChar responseChar;
  ReadBuffer readBuffer;
  RecordBytes recordBytes;
  PageMap pageMap;
  DataSummary dataSummary;  // what the checked file's data records write
  FileImage fileImage;      // and the bytes they write, for reading the chip back
  RetryBudget retryBudget;
  AnswerDoubt answerDoubt;  // whether answers still pair with their records
  JobProgress progress;     // how far the job has come
};

// Opens the HEX file by settings.hexFilePath (error 53 when it is gone, 70
// without permission, 57 otherwise).
void openHexFile(Run& run, Place at);
void closeHexFile(Run& run);
// Closes the HEX file and the serial port, whichever are open; before the
// port closes, the board's leave sequence. Once, as the run ends, after
// every line the job printed: its result stands before the board is reset.
// A break during the sequence cuts it short, with a line that says what
// the lines then do, and ends the run (RunEnd) with both closed.
void closeEverything(Run& run);
// "Opening <port text>..." and the port opened, with the serial error
// handler in force; then the board's enter sequence.
void openSerialPort(Run& run);

// The whole run, from the program's arguments to the exit status: the usage
// screen, the help, the version, or the job they choose. The keyword rules
// read the command tail, the arguments joined with one blank. Every way out
// passes through one place that closes what is open and returns the status.
int runRomsend(const std::vector<std::string>& arguments, RunEnvironment& environment);

}  // namespace romsend
