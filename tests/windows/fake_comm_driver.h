#pragma once
// A stand-in for a Windows serial driver, on the test's virtual clock,
// whose port leads to another serial device (the scripted device, or the
// simulated chip): for what Wine cannot play on a pseudo-terminal, the
// modem lines, the driver's error report and an adapter pulled out.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/windows/comm_driver.h"

namespace romsend::testing {

class FakeCommDriver final : public CommDriver {
 public:
  // What the test gives the driver; the far end may be left out when
  // nothing is to come from it.
  struct Script {
    DWORD openError = ERROR_SUCCESS;
    bool serialPort = true;                           // false: GetCommState refuses
    std::optional<DWORD> rateHeld;                    // the rate it holds whatever was set
    std::optional<DWORD> modemLines;                  // MS_CTS_ON, MS_DSR_ON; none: the far end's
    DWORD modemError = ERROR_SUCCESS;                 // GetCommModemStatus fails with this
    DWORD lineErrors = 0;                             // CE_* at the next ClearCommError
    Clock::Duration goneAt = Clock::Duration::max();  // every call fails from then
    DWORD goneError = ERROR_ACCESS_DENIED;
  };
  // What the driver saw.
  struct Record {
    std::wstring openedPath;
    int opens = 0;
    int closes = 0;
    std::vector<DCB> states;
    std::vector<COMMTIMEOUTS> timeouts;
    std::vector<DWORD> escapes;
    std::vector<DWORD> purges;
    std::vector<std::string> writes;
    std::vector<Clock::Duration> readWaits;  // how long each waiting read could last
  };

  FakeCommDriver(Clock& clock, SerialDevice* farEnd, Script& script, Record& record)
      : clock_(clock), farEnd_(farEnd), script_(script), record_(record) {}

  DWORD open(const std::wstring& devicePath) override;
  void close() override;
  bool getState(DCB& state) override;
  bool setState(const DCB& state) override;
  bool getTimeouts(COMMTIMEOUTS& timeouts) override;
  bool setTimeouts(const COMMTIMEOUTS& timeouts) override;
  bool escape(DWORD function) override;
  bool modemStatus(DWORD& lines) override;
  bool clearError(DWORD& errors, COMSTAT& status) override;
  bool purge(DWORD what) override;
  bool read(std::uint8_t* into, DWORD count, DWORD& got, HANDLE wake) override;
  bool startWrite(std::string_view bytes) override;
  WriteState finishWrite(DWORD millis) override;
  DWORD lastError() const override { return error_; }

 private:
  bool gone();
  // What the far end has sent by now, into the driver's queue; damaged
  // characters become the errors the driver reports.
  void pull();
  bool fail(DWORD error);

  Clock& clock_;
  SerialDevice* farEnd_;
  Script& script_;
  Record& record_;
  bool open_ = false;
  bool farOpen_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  DCB state_{};
  COMMTIMEOUTS timeouts_{};
  DWORD errors_ = 0;
  std::deque<std::uint8_t> queue_;
  std::vector<ReceivedByte> arrivals_;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace romsend::testing
