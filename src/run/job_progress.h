#pragma once
// How far a job has come: the step under way, the blocks erased, the records
// programmed. What a break or a lost port must tell the user about the chip
// comes from here.

#include <string>
#include <vector>

namespace romsend {

enum class JobKind { none, download, info, eraseAll, check, compare, read, listPorts };

enum class JobStep {
  starting,        // the command line, the file, the port
  checkingFile,    // the integrity pass
  connecting,      // ping and crystal
  erasing,         // the used blocks
  programming,     // the records
  readingBack,     // the records in doubt, or --verify
  finishing,       // boot vector, status byte, security
  asking,          // --info
  erasingChip,     // --erase-all
  readingFlash,    // --read, --compare
  complete,        // the work is done, its result not yet told
  done,            // the result is out
};

struct JobProgress {
  JobKind job = JobKind::none;
  JobStep step = JobStep::starting;
  int blockErasing = -1;          // the block whose erase is under way
  std::vector<int> blocksErased;  // in the order erased
  long recordsToSend = 0;         // by the programming pass
  long recordsSent = 0;           // and accepted
  // Erased and not yet both written again: after reset the chip would enter
  // its boot loader.
  bool bootAndStatusErased = false;
};

// What the chip holds now, as far as the job changed it, in a sentence
// without its full stop ("nothing was written to the chip").
std::string chipStateAfter(const JobProgress& progress);

// The lines after a break: the step that was under way, what that means for
// the chip, and the next step. Empty where the job has no chip to tell about
// or had already told its result.
std::vector<std::string> breakReport(const JobProgress& progress);

// The next step after the port went away, with what the chip holds.
std::string afterPortLost(const JobProgress& progress);

}  // namespace romsend
