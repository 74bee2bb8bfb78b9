#pragma once
// Where the system shows how far the programming has come beside the
// console's dots: the page's bar. A terminal's dots are all it shows.

namespace romsend {

class ProgressMeter {
 public:
  virtual ~ProgressMeter() = default;
  // The chip has taken `sent` of the `toSend` records that carry the file's
  // `dataBytes`; told at every change of either count.
  virtual void programming(long sent, long toSend, long dataBytes) = 0;
};

class NoProgressMeter final : public ProgressMeter {
 public:
  void programming(long, long, long) override {}
};

inline ProgressMeter& noProgressMeter() {
  static NoProgressMeter none;
  return none;
}

}  // namespace romsend
