#include "run/job_progress.h"

namespace romsend {

namespace {

constexpr std::string_view nothingWritten = "nothing was written to the chip";

// "block 2", "blocks 0 and 1", "blocks 0, 1 and 3".
std::string blockList(const std::vector<int>& blocks) {
  std::string text = blocks.size() == 1 ? "block " : "blocks ";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) text += i + 1 == blocks.size() ? " and " : ", ";
    text += std::to_string(blocks[i]);
  }
  return text;
}

// Whether the download has changed the chip yet.
bool chipTouched(const JobProgress& p) {
  return p.step > JobStep::erasing || !p.blocksErased.empty() || p.blockErasing >= 0;
}

std::string downloadState(const JobProgress& p) {
  switch (p.step) {
    case JobStep::starting:
    case JobStep::checkingFile:
    case JobStep::connecting:
      return std::string(nothingWritten);
    case JobStep::erasing: {
      const std::string block = "block " + std::to_string(p.blockErasing);
      if (p.blocksErased.empty()) return block + " may be partly erased; nothing is programmed yet";
      return blockList(p.blocksErased) + (p.blocksErased.size() == 1 ? " is" : " are") +
             " erased and " + block + " may be partly; nothing is programmed yet";
    }
    case JobStep::programming:
      if (p.recordsSent == 0) {
        if (p.blocksErased.empty()) return "nothing is programmed yet";
        return blockList(p.blocksErased) + (p.blocksErased.size() == 1 ? " is" : " are") +
               " erased; nothing is programmed yet";
      }
      return (p.recordsSent == 1 ? std::string("record 1 of ") + std::to_string(p.recordsToSend) +
                                       " is programmed"
                                 : "records 1 to " + std::to_string(p.recordsSent) + " of " +
                                       std::to_string(p.recordsToSend) + " are programmed") +
             ", and the boot vector and status byte are not yet set";
    case JobStep::readingBack:
      return "all " + std::to_string(p.recordsToSend) +
             " records were sent, and the boot vector and status byte are not yet set";
    case JobStep::finishing:
      if (p.bootAndStatusErased) {
        return "the program is in the chip, but its boot vector and status byte are erased: "
               "after reset it enters its boot loader";
      }
      return "the program is in the chip; its boot vector and status byte may not yet let it "
             "start the program";
    default:
      return "the program is in the chip, set to start after reset";
  }
}

std::string downloadStepName(const JobProgress& p) {
  switch (p.step) {
    case JobStep::starting:
      return "starting";
    case JobStep::checkingFile:
      return "checking the HEX file";
    case JobStep::connecting:
      return "connecting to the chip";
    case JobStep::erasing:
      return "erasing block " + std::to_string(p.blockErasing);
    case JobStep::programming:
      return "programming record " + std::to_string(p.recordsSent + 1) + " of " +
             std::to_string(p.recordsToSend);
    case JobStep::readingBack:
      return "reading the chip back";
    default:
      return "setting the boot vector and status byte";
  }
}

}  // namespace

std::string chipStateAfter(const JobProgress& p) {
  switch (p.job) {
    case JobKind::download:
      return downloadState(p);
    case JobKind::eraseAll:
      if (p.step == JobStep::erasingChip) {
        return "the chip may be partly erased, its security bits perhaps not cleared";
      }
      return p.step > JobStep::erasingChip ? "the chip is erased" : std::string(nothingWritten);
    case JobKind::info:
    case JobKind::compare:
    case JobKind::read:
      return std::string(nothingWritten);
    default:
      return {};
  }
}

std::vector<std::string> breakReport(const JobProgress& p) {
  if (p.step == JobStep::done) return {};
  if (p.step == JobStep::complete) {
    if (p.job == JobKind::download) {
      return {"Stopped as the download completed: the program is in the chip, set to start "
              "after reset."};
    }
    if (p.job == JobKind::read) return {"Stopped as the read completed: the file was written."};
  }
  switch (p.job) {
    case JobKind::download:
      if (!chipTouched(p)) {
        return {"Stopped while " + downloadStepName(p) + ": " + chipStateAfter(p) + ".",
                "Run the same command again when you are ready."};
      }
      return {"Stopped while " + downloadStepName(p) + ": " + chipStateAfter(p) + ".",
              "Download again: until a download completes, the chip may not run the program."};
    case JobKind::eraseAll:
      if (p.step == JobStep::erasingChip) {
        return {"Stopped during the full erase: " + chipStateAfter(p) + ".",
                "Run romsend --erase-all again."};
      }
      return {"Stopped: " + chipStateAfter(p) + "."};
    case JobKind::read:
      return {"Stopped while reading the flash: no file was written, and " +
              std::string(nothingWritten) + "."};
    case JobKind::compare:
      return {"Stopped while comparing: " + std::string(nothingWritten) + "."};
    case JobKind::info:
      return {"Stopped while asking the chip: " + std::string(nothingWritten) + "."};
    default:
      return {};
  }
}

std::string afterPortLost(const JobProgress& p) {
  switch (p.job) {
    case JobKind::download:
      if (!chipTouched(p)) return "Plug it in again and start over: " + chipStateAfter(p) + ".";
      return "Plug it in again and download again: " + chipStateAfter(p) + ".";
    case JobKind::eraseAll:
      if (p.step == JobStep::erasingChip) {
        return "Plug it in again and run romsend --erase-all again: " + chipStateAfter(p) + ".";
      }
      return "Plug it in again and start over: " + chipStateAfter(p) + ".";
    case JobKind::info:
    case JobKind::compare:
    case JobKind::read:
      return "Plug it in again and start over: " + chipStateAfter(p) + ".";
    default:
      return "Plug it in again and start over.";
  }
}

}  // namespace romsend
