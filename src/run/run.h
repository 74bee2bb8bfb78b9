#pragma once
// Everything one run holds: the outside world it was handed, the settings,
// and the state the phases share. Phases are free functions on a Run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hexfile/data_summary.h"
#include "hexfile/file_image.h"
#include "hexfile/hex_line.h"
#include "hexfile/integrity_pass.h"
#include "isp/answer_doubt.h"
#include "isp/chip_info.h"
#include "isp/compare.h"
#include "isp/exchange.h"
#include "platform/break_flag.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/port_list.h"
#include "platform/progress_meter.h"
#include "platform/serial_device.h"
#include "platform/serial_devices.h"
#include "run/console.h"
#include "run/job_progress.h"
#include "serial/line_sequence.h"
#include "serial/replies.h"
#include "serial/serial_error.h"
#include "serial/serial_port.h"
#include "settings/settings.h"

namespace romsend {

enum class BoardArrival { present, first, afterAnother };

// How many more boards a production loop wants (--repeat=N), over every
// port at once.
class BoardClaims {
 public:
  virtual ~BoardClaims() = default;
  // Whether boards are still wanted: not all those wanted have succeeded.
  virtual bool wanted() const = 0;
  // A board has come: takes one of the places still open, false when boards
  // under way already take them all.
  virtual bool claim() = 0;
};

// The outside world, wired by main (POSIX) or by a test (fakes).
struct RunEnvironment {
  ConsoleDevice& console;
  BreakFlag& breakFlag;
  FileSystem& files;
  Clock& clock;
  SerialDevice& serial;
  PortLister& ports = noPorts();
  // Where the transcript goes while standard output carries the results as
  // JSON (--json): standard error.
  ConsoleDevice& errorConsole = noConsole();
  // A device of its own for each board of several (--ports).
  SerialDevices& devices = noSerialDevices();
  // The machine's name and the time of day, for the lines of --log.
  Machine& machine = unknownMachine();
  // The variables that name the user's folder of settings.
  EnvironmentVariables& variables = noVariables();
  // Where the system shows the programming beside the dots (the page's bar).
  ProgressMeter& progressMeter = noProgressMeter();

  // The same, the console another: a run whose lines are kept as well.
  RunEnvironment withConsole(ConsoleDevice& other) const {
    return {other,        breakFlag, files,   clock,     serial,       ports,
            errorConsole, devices,   machine, variables, progressMeter};
  }
};

struct Run {
  explicit Run(RunEnvironment& environment);

  RunEnvironment& environment;  // what it was handed; it outlives the run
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

  // What a production line keeps of a run beside its transcript.
  // Whether the run keeps what boards that share its check need: the
  // checked lines the programming pass reads, and the HEX file's SHA-256 (in
  // hexadecimal, once the file has been read and closed).
  bool keepsCheckedFile = false;
  std::string checkedLines;
  std::string hexFileSha256;
  ChipIds chipIds;                       // as the chip told them, where it was asked
  std::vector<ReadResult> chipValues;    // what --info and --erase-all read out
  std::optional<Comparison> comparison;  // what --compare found
  // The serial number this board took (and so used up), and where it went.
  struct SerialNumberTaken {
    std::uint64_t number = 0;
    FlashRange range;
  };
  std::optional<SerialNumberTaken> serialNumber;
  // How the board comes to the port: there already, or one to wait for
  // (the first of a production loop, or the next after another).
  BoardArrival arrival = BoardArrival::present;
  // Whether a production loop still wants a board, and takes this one's
  // place among those it wants; null: always.
  BoardClaims* claims = nullptr;
  // Where the results go as JSON lines (--json: standard output, while the
  // console is standard error); null: nowhere. Whether one has been told.
  ConsoleDevice* resultsOut = nullptr;
  bool resultsTold = false;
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

// How a run ended: its exit status, and the number of the error whose fatal
// report ended it (0: none).
struct RunOutcome {
  int exitStatus = exitFailure;
  int errorNumber = 0;
};

// Runs `work`, which ends the run, to the end: an error it raises becomes
// the fatal report, a break the lines that say what was under way; then
// everything is closed and an open console line ended. Every way out of a
// run passes through here.
RunOutcome runToTheEnd(Run& run, const std::function<void()>& work);

// The whole run, from the program's arguments to the exit status: the usage
// screen, the help, the version, or the job they choose. The keyword rules
// read the command tail, the arguments joined with one blank. Every way out
// passes through one place that closes what is open and returns the status.
int runRomsend(const std::vector<std::string>& arguments, RunEnvironment& environment);

}  // namespace romsend
