#pragma once
// The boot loader as a serial device in the same process, on the run's own
// clock. Time on the wire is modelled from the rate the port was opened
// with; nothing happens between calls, and every call first brings the
// device up to clock.now().

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "isp_loader.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "serial/serial_port.h"

namespace romsend::sim {

// How long the chip works before it answers.
struct ProgrammingTime {
  Clock::Duration perDataByte = std::chrono::microseconds(30);
  Clock::Duration perErasedBlock = std::chrono::milliseconds(20);
  // The full chip erase: the T89C51RD2 needs about 6 s before it answers.
  Clock::Duration fullChipErase = std::chrono::seconds(6);
};

// The time one character takes on the wire at `baud`.
Clock::Duration characterTime(unsigned baud);
// How long the loader works before it answers.
Clock::Duration workTime(const LoaderWork& work, const ProgrammingTime& timing);

// The least time the line allows for what the loader has received, at
// `baud`, with the chip working for `timing`: what a program that sends each
// record the moment the previous answer's line end has come would take.
Clock::Duration lineLimit(const IspLoader& loader, unsigned baud, const ProgrammingTime& timing);

struct WrittenByte {
  Clock::Duration writtenAt;  // when the program handed it over
  Clock::Duration arrivesAt;  // when the loader had all of it
  std::uint8_t value;
};

struct SentByte {
  Clock::Duration arrivesAt;  // when the program's side had all of it
  std::uint8_t value;
  ReceiveFlag flag;
  bool stoppable = false;  // part of a display that a received character stops
};

// The board's wiring of the PC's DTR and RTS to the chip's RST and PSEN. Not
// inverted, a raised line puts its pin high; inverted (an RS-232 transceiver
// alone, a logic-level adapter's active-low pins), low. A pin that no line
// drives rests at its own level: RST low, PSEN high.
enum class PcLine { dtr, rts };
struct PinDrive {
  PcLine line = PcLine::dtr;
  bool inverted = false;
};
struct PinWiring {
  std::optional<PinDrive> rst;   // active high: the chip is held in reset
  std::optional<PinDrive> psen;  // low as RST falls: the boot loader starts
};

// What the chip runs.
enum class ChipState { loader, inReset, userProgram };

// The levels the program set DTR and RTS to, and when.
struct LineChange {
  Clock::Duration at;
  bool dtr;
  bool rts;
  bool operator==(const LineChange&) const = default;
};

class SimulatedTarget final : public SerialDevice {
 public:
  explicit SimulatedTarget(Clock& clock, LoaderConfig config = {}, ProgrammingTime timing = {});

  // SerialDevice
  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override;
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  bool lost() override;
  void close() override;

  // The program changed the rate of its open port: characters sent from now
  // on take their time at `baud` (0: no time on the wire), and the loader
  // hears the new rate.
  void setLineRate(unsigned baud);
  // The wire takes no time at any rate: echoes leave at once, answers after
  // the work only.
  void setInstant(bool instant);
  // When the next character reaches either end of the wire, or a flood
  // comes; empty while nothing is under way. Whoever drives the device in
  // real time wakes then.
  std::optional<Clock::Duration> nextArrival() const;

  // The chip's RST and PSEN follow DTR and RTS through `wiring` from now on;
  // it comes out of a power-on reset with the lines as they are. Without a
  // wiring (the default) the chip is always in its loader.
  void setWiring(const PinWiring& wiring);
  ChipState chipState() const { return chip_; }
  // How often the chip came out of reset into the user's program.
  unsigned userProgramStarts() const { return userProgramStarts_; }
  // Every setModemLines, in order.
  const std::vector<LineChange>& lineChanges() const { return lineChanges_; }

  // Faults of the line and the port.
  void setOpenResult(DeviceOpenStatus status) { openResult_ = status; }  // noSuchDevice: absent
  void setModemStatus(ModemStatus status) { modem_ = status; }
  void setProgrammingTime(ProgrammingTime timing) { timing_ = timing; }
  // The lines change once the loader has received that many records.
  void setModemStatusAfterRecord(unsigned record, ModemStatus status);
  // The cable is pulled once the loader has received that many records:
  // nothing more gets through in either direction.
  void unplugAfterRecord(unsigned record) { unplugAfterRecord_ = record; }
  // The answer to that record (counted as the faults count them) comes this
  // much later than the chip's work alone would make it. By default the
  // chip is busy with that work meanwhile: it sends nothing and hears
  // nothing (what the program sends is lost). Overtaken, the answer is held
  // up on its own and everything the loader
  // sends after it (echoes, later answers) passes it: then a late answer
  // can arrive behind the echo of a later record, where the program looks
  // for that record's answer.
  void setLateAnswer(unsigned record, Clock::Duration delay, bool overtaken = false) {
    lateAnswers_[record] = {delay, overtaken};
  }
  // A board taken away and the next fitted, as on a production line: when
  // the program closes the port once this chip's download has completed
  // (its status byte programmed 00), the board goes; for `gap` nothing on
  // the line hears or answers; then a fresh chip is there (the
  // configuration the first one started with, not autobauded). Each board
  // taken away leaves its flash in boardsTaken().
  void swapBoardsAfterDownload(Clock::Duration gap) { swapGap_ = gap; }
  const std::vector<Flash>& boardsTaken() const { return boardsTaken_; }
  // The n-th character the target sends (from 1) arrives damaged.
  void setReceiveError(std::size_t character, ReceiveFlag flag);
  // `count` characters of `value` arrive all at once at `at`, past the wire.
  void addFlood(Clock::Duration at, std::size_t count, std::uint8_t value = '#');

  // What tests look at.
  IspLoader& loader() { return loader_; }
  const IspLoader& loader() const { return loader_; }
  const std::vector<WrittenByte>& written() const { return written_; }
  std::string writtenText() const;
  const std::vector<SentByte>& sent() const { return sentLog_; }
  bool isOpen() const { return open_; }
  const std::string& portName() const { return portName_; }
  unsigned baudRate() const { return baud_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

 private:
  struct InFlight {
    Clock::Duration arrivesAt;
    std::uint8_t value;
  };
  struct Flood {
    Clock::Duration at;
    std::size_t count;
    std::uint8_t value;
  };

  void advance();
  bool pinHigh(const PinDrive& drive) const;
  bool rstHigh() const;
  bool psenLow() const;
  // RST fell: the loader when PSEN is low or the status byte is not 00, the
  // user's program otherwise.
  void comeOutOfReset();
  void followPins();
  void feed(const InFlight& byte);
  bool stopDisplay(Clock::Duration at);
  void send(const std::string& text, Clock::Duration readyAt, bool stoppable = false);
  // Off the line's queue: sent from `readyAt` on, one character time apart,
  // whatever else the line carries then.
  void sendOvertaken(const std::string& text, Clock::Duration readyAt);
  void deliver(const SentByte& byte);

  Clock& clock_;
  LoaderConfig fittedConfig_;  // what every fresh board starts as
  IspLoader loader_;
  ProgrammingTime timing_;
  DeviceOpenStatus openResult_ = DeviceOpenStatus::ok;
  ModemStatus modem_{true, true};
  std::map<unsigned, ModemStatus> modemAfterRecord_;
  std::optional<unsigned> unplugAfterRecord_;
  struct LateAnswer {
    Clock::Duration delay;
    bool overtaken;
  };
  std::map<unsigned, LateAnswer> lateAnswers_;
  Clock::Duration busyUntil_{0};  // the work of a late answer
  std::optional<Clock::Duration> swapGap_;
  Clock::Duration absentUntil_{0};  // no board on the line before then
  std::vector<Flash> boardsTaken_;
  bool unplugged_ = false;
  std::map<std::size_t, ReceiveFlag> receiveErrors_;
  std::vector<Flood> floods_;

  bool open_ = false;
  std::string portName_;
  unsigned baud_ = 0;
  bool instant_ = false;
  Clock::Duration charTime_{0};
  bool dtr_ = false;
  bool rts_ = false;
  std::optional<PinWiring> wiring_;
  ChipState chip_ = ChipState::loader;
  unsigned userProgramStarts_ = 0;
  std::vector<LineChange> lineChanges_;
  Clock::Duration hostLineFree_{0};    // the program's line to the loader
  Clock::Duration targetLineFree_{0};  // the loader's line back
  std::deque<InFlight> toTarget_;
  std::deque<SentByte> toHost_;  // in order of arrival
  std::size_t sentCount_ = 0;

  std::vector<WrittenByte> written_;
  std::vector<SentByte> sentLog_;
};

}  // namespace romsend::sim
