#pragma once
// Whether the loader's answers can still be paired with our records.
//
// An answer carries no record number. Once a wait for one has given up (the
// answer was lost, or is still to come), the next "." that arrives may be
// the late answer of an earlier record, standing where a refusal of the one
// just sent was due. From then to the end of the programming pass every data
// record is in doubt, whatever answer it seemed to get, and the download
// reads the chip back over those records before it may call itself done. A
// download in which no wait gave up doubts nothing and reads nothing back.

#include <string>
#include <vector>

#include "hexfile/file_image.h"

namespace romsend {

struct Run;

struct RecordInDoubt {
  FlashRange range;       // the flash it writes
  float lineNumber = 0;   // the HEX file's line, for the messages
  std::string record{};   // as it went to the loader, to send it again
};

class AnswerDoubt {
 public:
  // A wait for the answer to a record ended without one.
  void waitGaveUp() { doubting_ = true; }
  bool doubting() const { return doubting_; }
  // A data record the chip seemed to accept: kept while answers are in
  // doubt.
  void accepted(RecordInDoubt record) {
    if (doubting_) records_.push_back(std::move(record));
  }
  // The records to read back, handed over; nothing is in doubt after that
  // until a wait gives up again.
  std::vector<RecordInDoubt> takeRecords();

 private:
  bool doubting_ = false;
  std::vector<RecordInDoubt> records_;
};

// After the programming pass: reads the chip back over the records in
// doubt. A record that reads as the file gives it is done; one whose
// differing bytes all read FF is sent again and read again (each one paid
// from the run's RetryBudget); one that holds other values ends the run
// with a message. Where the chip forbids reading (security bit 2), a
// download with records in doubt ends with a message saying so. Nothing is
// sent when no record is in doubt.
void checkRecordsInDoubt(Run& run);

}  // namespace romsend
