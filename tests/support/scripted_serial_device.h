#pragma once
// A serial device for tests, on the test's (virtual) clock: what it will
// receive and when, what the target does with the handshake lines, and a
// record of every byte written, with its time.

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace romsend::testing {

class ScriptedSerialDevice final : public SerialDevice {
 public:
  struct WrittenByte {
    char value;
    Clock::Duration at;
  };
  // The levels the program set DTR and RTS to, and when.
  struct LineChange {
    Clock::Duration at;
    bool dtr;
    bool rts;
    bool operator==(const LineChange&) const = default;
    friend void PrintTo(const LineChange& change, std::ostream* out) {
      *out << std::chrono::duration_cast<std::chrono::microseconds>(change.at).count() << "us"
           << (change.dtr ? " DTR" : " dtr") << (change.rts ? " RTS" : " rts");
    }
  };
  // Called after each write with what was written; it may schedule answers.
  using Responder = std::function<void(ScriptedSerialDevice&, std::string_view written)>;

  explicit ScriptedSerialDevice(Clock& clock) : clock_(clock) {}

  // --- the script ---
  // Every open gives `status`; a refusal tells `detail` (the holder, the
  // group) as the system's driver would.
  void setOpenStatus(DeviceOpenStatus status, std::string detail = {}) {
    openStatus_ = status;
    openRefusalDetail_ = std::move(detail);
  }
  // CTS and DSR as the device reports them from `from` on (from the start
  // when not given); later changes take over at their time.
  void setModemStatus(ModemStatus lines, Clock::Duration from = Clock::Duration::zero());
  // Bytes received at `at`, each with `flag`.
  void deliverAt(Clock::Duration at, std::string_view bytes, ReceiveFlag flag = ReceiveFlag::ok);
  // Bytes received now (on the clock).
  void deliver(std::string_view bytes) { deliverAt(clock_.now(), bytes); }
  // One damaged character received at `at`.
  void damageAt(Clock::Duration at, ReceiveFlag flag = ReceiveFlag::framing) {
    deliverAt(at, std::string_view("\0", 1), flag);
  }
  void setResponder(Responder responder) { responder_ = std::move(responder); }
  // Writes fail from the n-th byte written on (counting from 0).
  void failWritesFrom(std::size_t n) { failWritesFrom_ = n; }
  // The device goes away at `at`: unplugged, or the other end hung up.
  void loseAt(Clock::Duration at) { lostAt_ = at; }

  // --- what happened ---
  bool isOpen() const { return open_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  // Every setModemLines, in order.
  const std::vector<LineChange>& lineChanges() const { return lineChanges_; }
  const std::string& openedPort() const { return openedPort_; }
  unsigned openedBaud() const { return openedBaud_; }
  int openCount() const { return openCount_; }
  int closeCount() const { return closeCount_; }
  const std::vector<WrittenByte>& written() const { return written_; }
  std::string writtenText() const;
  // Bytes scheduled and not yet taken by the service.
  std::size_t undelivered() const { return pending_.size(); }

  // --- SerialDevice ---
  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  std::string openRefusalDetail() const override { return openRefusalDetail_; }
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override;
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  bool lost() override { return open_ && clock_.now() >= lostAt_; }
  void close() override;

 private:
  Clock& clock_;
  DeviceOpenStatus openStatus_ = DeviceOpenStatus::ok;
  std::string openRefusalDetail_;
  std::map<Clock::Duration, ModemStatus> modemChanges_{
      {Clock::Duration::zero(), ModemStatus{true, true}}};
  std::multimap<Clock::Duration, ReceivedByte> pending_;  // in order of arrival
  Responder responder_;
  std::size_t failWritesFrom_ = SIZE_MAX;
  Clock::Duration lostAt_ = Clock::Duration::max();
  bool open_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  std::string openedPort_;
  unsigned openedBaud_ = 0;
  int openCount_ = 0;
  int closeCount_ = 0;
  std::vector<WrittenByte> written_;
  std::vector<LineChange> lineChanges_;
};

}  // namespace romsend::testing
