#include "platform/web/web_serial_device.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "platform/ascii_case.h"

// Each of these awaits the browser; the program's stack is put aside
// meanwhile (Asyncify) and the page goes on.
EM_ASYNC_JS(int, romsend_serial_open, (unsigned baudRate),
            { return await romsendWeb.line.open(baudRate); });
EM_ASYNC_JS(int, romsend_serial_set_signals, (int dtr, int rts),
            { return await romsendWeb.line.setSignals(dtr, rts); });
EM_ASYNC_JS(int, romsend_serial_get_signals, (), { return await romsendWeb.line.getSignals(); });
EM_ASYNC_JS(int, romsend_serial_write, (const char* bytes, std::size_t size),
            { return await romsendWeb.line.write(HEAPU8.slice(bytes, bytes + size)); });
EM_ASYNC_JS(int, romsend_serial_wait, (double millis),
            { return await romsendWeb.line.waitForInput(millis); });
EM_ASYNC_JS(int, romsend_serial_close, (), { return await romsendWeb.line.close(); });
// These never wait.
EM_JS(int, romsend_serial_take, (std::uint8_t * values, std::uint8_t* flags, int limit),
      { return romsendWeb.line.take(values, flags, limit); });
EM_JS(int, romsend_serial_input_waiting, (), { return romsendWeb.line.inputWaiting() ? 1 : 0; });
EM_JS(int, romsend_serial_lost, (), { return romsendWeb.line.lost ? 1 : 0; });

namespace romsend {

namespace {

// What the JavaScript half's open() answers.
DeviceOpenStatus openStatusOf(int answer) {
  switch (answer) {
    case 0:
      return DeviceOpenStatus::ok;
    case 2:
      return DeviceOpenStatus::permissionDenied;
    case 3:
      return DeviceOpenStatus::rateNotSupported;
    case 4:
      return DeviceOpenStatus::inUseOrForbidden;
    default:
      return DeviceOpenStatus::noSuchDevice;
  }
}

static_assert(static_cast<int>(ReceiveFlag::ok) == 0 &&
              static_cast<int>(ReceiveFlag::framing) == 1 &&
              static_cast<int>(ReceiveFlag::overrun) == 2 &&
              static_cast<int>(ReceiveFlag::breakCondition) == 3);
constexpr int ctsBit = 1;
constexpr int dsrBit = 2;

// Characters taken from the page per call.
constexpr std::size_t takeChunk = 256;

}  // namespace

bool namesWebSerialPort(std::string_view word) {
  return equalIgnoringCase(word, webSerialPortName);
}

WebSerialDevice::~WebSerialDevice() { close(); }

DeviceOpenStatus WebSerialDevice::open(std::string_view portName, unsigned baudRate) {
  close();
  if (!namesWebSerialPort(portName)) return DeviceOpenStatus::noSuchDevice;
  const auto status = openStatusOf(romsend_serial_open(baudRate));
  open_ = status == DeviceOpenStatus::ok;
  return status;
}

void WebSerialDevice::setModemLines(bool dtr, bool rts) {
  if (open_) romsend_serial_set_signals(dtr ? 1 : 0, rts ? 1 : 0);
}

ModemStatus WebSerialDevice::modemStatus() {
  if (!open_) return {};
  const int bits = romsend_serial_get_signals();
  return {(bits & ctsBit) != 0, (bits & dsrBit) != 0};
}

bool WebSerialDevice::write(std::string_view bytes) {
  return open_ && romsend_serial_write(bytes.data(), bytes.size()) != 0;
}

void WebSerialDevice::takeReceived(std::vector<ReceivedByte>& into, std::size_t limit) {
  if (!open_) return;
  std::array<std::uint8_t, takeChunk> values;
  std::array<std::uint8_t, takeChunk> flags;
  while (limit > 0) {
    const int count = romsend_serial_take(values.data(), flags.data(),
                                          static_cast<int>(std::min(limit, takeChunk)));
    for (int i = 0; i < count; ++i) {
      into.push_back({values[static_cast<std::size_t>(i)],
                      static_cast<ReceiveFlag>(flags[static_cast<std::size_t>(i)])});
    }
    if (count == 0) return;
    limit -= static_cast<std::size_t>(count);
  }
}

void WebSerialDevice::waitForInput(Clock& clock, Clock::Duration deadline) {
  if (open_ && romsend_serial_input_waiting() != 0) return;
  if (!open_ || lost()) {
    clock.sleepUntil(deadline);
    return;
  }
  const Clock::Duration left = deadline - clock.now();
  if (left <= Clock::Duration::zero()) return;
  romsend_serial_wait(std::chrono::duration<double, std::milli>(left).count());
}

bool WebSerialDevice::lost() { return open_ && romsend_serial_lost() != 0; }

void WebSerialDevice::close() {
  if (!open_) return;
  open_ = false;
  romsend_serial_close();
}

}  // namespace romsend
