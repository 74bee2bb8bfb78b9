#include <string>

#include "platform/windows/comm_driver.h"

namespace romsend {

namespace {

// How much longer than its own time-outs a read may take before it is
// given up: a driver that ignores them must not hang the program.
constexpr DWORD readOverrunMillis = 1000;

class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A read that ended by its time-out (Wine reports that as an error) or was
// ended by us: what came before counts.
bool endedEarly(DWORD error) { return error == ERROR_TIMEOUT || error == ERROR_OPERATION_ABORTED; }

class Win32CommDriver final : public CommDriver {
 public:
  ~Win32CommDriver() override { close(); }

  DWORD open(const std::wstring& devicePath) override {
    close();
    // No sharing: while we hold the port nobody else opens it.
    handle_ = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return GetLastError();
    writing_ = false;
    return ERROR_SUCCESS;
  }

  void close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (writing_) {
      CancelIoEx(handle_, &writeRequest_);
      DWORD ignored = 0;
      GetOverlappedResult(handle_, &writeRequest_, &ignored, TRUE);
      writing_ = false;
    }
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  bool getState(DCB& state) override {
    state = {};
    state.DCBlength = sizeof state;
    return check(GetCommState(handle_, &state));
  }
  bool setState(const DCB& state) override {
    DCB copy = state;
    return check(SetCommState(handle_, &copy));
  }
  bool getTimeouts(COMMTIMEOUTS& timeouts) override {
    return check(GetCommTimeouts(handle_, &timeouts));
  }
  bool setTimeouts(const COMMTIMEOUTS& timeouts) override {
    COMMTIMEOUTS copy = timeouts;
    if (!check(SetCommTimeouts(handle_, &copy))) return false;
    readTimeouts_ = timeouts;
    return true;
  }
  bool escape(DWORD function) override { return check(EscapeCommFunction(handle_, function)); }
  bool modemStatus(DWORD& lines) override { return check(GetCommModemStatus(handle_, &lines)); }
  bool clearError(DWORD& errors, COMSTAT& status) override {
    return check(ClearCommError(handle_, &errors, &status));
  }
  bool purge(DWORD what) override { return check(PurgeComm(handle_, what)); }

  bool read(std::uint8_t* into, DWORD count, DWORD& got, HANDLE wake) override {
    got = 0;
    OVERLAPPED request{};
    request.hEvent = readDone_.get();
    ResetEvent(request.hEvent);
    if (!ReadFile(handle_, into, count, nullptr, &request)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return endedEarly(error) || check(FALSE);
      const HANDLE events[] = {request.hEvent, wake};
      const DWORD bound = readTimeouts_.ReadTotalTimeoutConstant +
                          readTimeouts_.ReadTotalTimeoutMultiplier * count + readOverrunMillis;
      if (WaitForMultipleObjects(wake != nullptr ? 2 : 1, events, FALSE, bound) != WAIT_OBJECT_0) {
        CancelIoEx(handle_, &request);
      }
    }
    if (GetOverlappedResult(handle_, &request, &got, TRUE)) return true;
    return endedEarly(GetLastError()) || check(FALSE);
  }

  bool startWrite(std::string_view bytes) override {
    outgoing_.assign(bytes);
    writeRequest_ = {};
    writeRequest_.hEvent = writeDone_.get();
    ResetEvent(writeRequest_.hEvent);
    const auto count = static_cast<DWORD>(outgoing_.size());
    if (WriteFile(handle_, outgoing_.data(), count, nullptr, &writeRequest_) ||
        GetLastError() == ERROR_IO_PENDING) {
      writing_ = true;
      return true;
    }
    return check(FALSE);
  }

  WriteState finishWrite(DWORD millis) override {
    if (!writing_) return WriteState::done;
    if (WaitForSingleObject(writeRequest_.hEvent, millis) != WAIT_OBJECT_0) return WriteState::busy;
    writing_ = false;
    DWORD sent = 0;
    if (!GetOverlappedResult(handle_, &writeRequest_, &sent, FALSE)) {
      check(FALSE);
      return WriteState::failed;
    }
    if (sent != outgoing_.size()) {
      error_ = ERROR_WRITE_FAULT;  // the driver's write time-out
      return WriteState::failed;
    }
    return WriteState::done;
  }

  DWORD lastError() const override { return error_; }

 private:
  bool check(BOOL ok) {
    if (!ok) error_ = GetLastError();
    return ok != FALSE;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = ERROR_SUCCESS;
  COMMTIMEOUTS readTimeouts_{};
  Event readDone_;
  Event writeDone_;
  OVERLAPPED writeRequest_{};
  std::string outgoing_;
  bool writing_ = false;
};

}  // namespace

std::unique_ptr<CommDriver> makeWin32CommDriver() { return std::make_unique<Win32CommDriver>(); }

}  // namespace romsend
