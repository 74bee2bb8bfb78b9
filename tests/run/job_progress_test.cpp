// What a break or a lost port tells about the chip, from how far the job had
// come.

#include "run/job_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace romsend {
namespace {

JobProgress download(JobStep step) {
  JobProgress p;
  p.job = JobKind::download;
  p.step = step;
  p.recordsToSend = 40;
  return p;
}

TEST(JobProgress, ABreakSaysTheStepWhatItMeansForTheChipAndWhatToDo) {
  struct Case {
    const char* name;
    JobProgress progress;
    std::vector<std::string> lines;
  };
  JobProgress erasing = download(JobStep::erasing);
  erasing.blocksErased = {0, 1};
  erasing.blockErasing = 3;
  JobProgress firstErase = download(JobStep::erasing);
  firstErase.blockErasing = 0;
  JobProgress programming = download(JobStep::programming);
  programming.blocksErased = {0};
  programming.recordsSent = 11;
  JobProgress rewriting = download(JobStep::finishing);
  rewriting.bootAndStatusErased = true;
  JobProgress eraseAll;
  eraseAll.job = JobKind::eraseAll;
  eraseAll.step = JobStep::erasingChip;
  JobProgress read;
  read.job = JobKind::read;
  read.step = JobStep::readingFlash;
  JobProgress readWritten = read;
  readWritten.step = JobStep::complete;
  JobProgress told = download(JobStep::done);
  JobProgress check;
  check.job = JobKind::check;
  check.step = JobStep::checkingFile;

  const std::string again = "Download again: until a download completes, the chip may not run the program.";
  const Case cases[] = {
      {"ping", download(JobStep::connecting),
       {"Stopped while connecting to the chip: nothing was written to the chip.",
        "Run the same command again when you are ready."}},
      {"first erase", firstErase,
       {"Stopped while erasing block 0: block 0 may be partly erased; nothing is programmed yet.",
        again}},
      {"third erase", erasing,
       {"Stopped while erasing block 3: blocks 0 and 1 are erased and block 3 may be partly; "
        "nothing is programmed yet.",
        again}},
      {"programming", programming,
       {"Stopped while programming record 12 of 40: records 1 to 11 of 40 are programmed, and the "
        "boot vector and status byte are not yet set.",
        again}},
      {"reading back", download(JobStep::readingBack),
       {"Stopped while reading the chip back: all 40 records were sent, and the boot vector and "
        "status byte are not yet set.",
        again}},
      {"boot and status erased", rewriting,
       {"Stopped while setting the boot vector and status byte: the program is in the chip, but "
        "its boot vector and status byte are erased: after reset it enters its boot loader.",
        again}},
      {"success not yet printed", download(JobStep::complete),
       {"Stopped as the download completed: the program is in the chip, set to start after "
        "reset."}},
      {"success printed", told, {}},
      {"full erase", eraseAll,
       {"Stopped during the full erase: the chip may be partly erased, its security bits perhaps "
        "not cleared.",
        "Run romsend --erase-all again."}},
      {"read", read,
       {"Stopped while reading the flash: no file was written, and nothing was written to the "
        "chip."}},
      {"read written", readWritten, {"Stopped as the read completed: the file was written."}},
      {"check", check, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(breakReport(c.progress), c.lines) << c.name;
}

TEST(JobProgress, ALostPortSaysWhatTheJobHadDone) {
  JobProgress programming = download(JobStep::programming);
  programming.blocksErased = {0, 4};
  programming.recordsSent = 1;
  JobProgress compare;
  compare.job = JobKind::compare;
  compare.step = JobStep::readingFlash;
  EXPECT_EQ(afterPortLost(download(JobStep::connecting)),
            "Plug it in again and start over: nothing was written to the chip.");
  EXPECT_EQ(afterPortLost(programming),
            "Plug it in again and download again: record 1 of 40 is programmed, and the boot "
            "vector and status byte are not yet set.");
  EXPECT_EQ(afterPortLost(compare),
            "Plug it in again and start over: nothing was written to the chip.");
}

}  // namespace
}  // namespace romsend
