#pragma once
// The serial driver of Windows, through the Win32 communications API.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_device.h"
#include "platform/windows/comm_driver.h"

namespace romsend {

class Win32SerialDevice final : public SerialDevice {
 public:
  // The longest a wait for input blocks: a break request set elsewhere is
  // seen at least this often, whatever the driver does with it.
  static constexpr DWORD longestWaitMillis = 100;
  // Characters read from the driver per call.
  static constexpr std::size_t readChunk = 256;

  explicit Win32SerialDevice(std::unique_ptr<CommDriver> driver = makeWin32CommDriver(),
                             HANDLE breakEvent = nullptr);
  ~Win32SerialDevice() override;
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  DeviceOpenStatus open(std::string_view portName, unsigned baudRate) override;
  std::string openRefusalDetail() const override { return refusalDetail_; }
  void setModemLines(bool dtr, bool rts) override;
  ModemStatus modemStatus() override;
  bool write(std::string_view bytes) override;
  void takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) override;
  void waitForInput(Clock& clock, Clock::Duration deadline) override;
  bool lost() override;
  void close() override;

 private:
  // Takes at most `limit` characters: those a wait read first, then what
  // the driver holds.
  void take(std::vector<ReceivedByte>& into, std::size_t limit);
  // The driver's receive errors since the last look, into pendingErrors_,
  // and the characters it holds; a device that no longer answers is lost.
  bool refreshStatus(COMSTAT& status);
  bool setReadWait(DWORD millis);
  // The write in progress has finished, or failed (then false).
  bool finishWriting();

  std::unique_ptr<CommDriver> driver_;
  HANDLE breakEvent_;
  HANDLE lock_ = nullptr;  // the port's name, held while it is open
  std::string refusalDetail_;  // of the last open refused
  bool open_ = false;
  bool lost_ = false;
  DCB saved_{};
  COMMTIMEOUTS savedTimeouts_{};
  COMMTIMEOUTS timeouts_{};
  std::size_t writing_ = 0;  // characters of the write in progress
  DWORD pendingErrors_ = 0;
  std::vector<ReceivedByte> ready_;
};

}  // namespace romsend
