#pragma once
// The calls of the Win32 communications API that the serial device makes,
// on one port at a time: the system's own (Win32CommDriver), or a test's
// stand-in for a driver, for what Wine cannot play on a pseudo-terminal
// (modem lines, line errors, an adapter pulled out).

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace romsend {

class CommDriver {
 public:
  virtual ~CommDriver() = default;

  // Opens the device for reading and writing, for this program alone;
  // ERROR_SUCCESS or the system's error code.
  virtual DWORD open(const std::wstring& devicePath) = 0;
  virtual void close() = 0;

  // The calls below return false when the driver refused; lastError() then
  // holds the system's error code.
  virtual bool getState(DCB& state) = 0;                        // GetCommState
  virtual bool setState(const DCB& state) = 0;                  // SetCommState
  virtual bool getTimeouts(COMMTIMEOUTS& timeouts) = 0;         // GetCommTimeouts
  virtual bool setTimeouts(const COMMTIMEOUTS& timeouts) = 0;   // SetCommTimeouts
  virtual bool escape(DWORD function) = 0;                      // EscapeCommFunction
  virtual bool modemStatus(DWORD& lines) = 0;                   // GetCommModemStatus
  virtual bool clearError(DWORD& errors, COMSTAT& status) = 0;  // ClearCommError
  virtual bool purge(DWORD what) = 0;                           // PurgeComm
  // Reads up to `count` bytes as the read time-outs in force allow; when
  // `wake` is signalled first, ends the read with what has come by then.
  virtual bool read(std::uint8_t* into, DWORD count, DWORD& got, HANDLE wake) = 0;
  // Starts sending `bytes` (the driver keeps its own copy) and returns; the
  // write before must have finished.
  virtual bool startWrite(std::string_view bytes) = 0;
  enum class WriteState { done, failed, busy };
  // Waits up to `millis` for the write in progress; done when there is none.
  virtual WriteState finishWrite(DWORD millis) = 0;
  virtual DWORD lastError() const = 0;
};

// Overlapped I/O on a handle from CreateFileW.
std::unique_ptr<CommDriver> makeWin32CommDriver();

}  // namespace romsend
