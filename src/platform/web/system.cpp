#include "platform/system.h"

#include <emscripten/emscripten.h>

#include "platform/web/web_serial_device.h"

// What the browser tells about the port the page connected; -1 where it
// does not know.
EM_JS(int, romsend_port_connected, (), { return romsendWeb.line.port ? 1 : 0; });
EM_JS(int, romsend_port_usb_id, (int product), {
  const info =
      romsendWeb.line.port && romsendWeb.line.port.getInfo ? romsendWeb.line.port.getInfo() : {};
  const id = product ? info.usbProductId : info.usbVendorId;
  return id === undefined ? -1 : id;
});
EM_JS(void, romsend_programming, (long sent, long toSend, long dataBytes),
      { romsendWeb.programmed(sent, toSend, dataBytes); });

namespace romsend {

namespace {

// The one port there is: the page's, once connected.
class WebPortLister final : public PortLister {
 public:
  std::optional<std::vector<SerialPortInfo>> listPorts() override {
    std::vector<SerialPortInfo> ports;
    if (romsend_port_connected() == 0) return ports;
    SerialPortInfo port;
    port.path = webSerialPortName;
    const int vendor = romsend_port_usb_id(0);
    const int product = romsend_port_usb_id(1);
    if (vendor >= 0 && product >= 0) {
      port.usbId = UsbId{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    }
    ports.push_back(std::move(port));
    return ports;
  }
};

// The page's one port, whatever a name says: two names of it are one
// device, and the gang, which would need threads, never runs two.
class WebSerialDevices final : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> makeFor(std::string_view) override {
    return std::make_unique<WebSerialDevice>();
  }
  std::string deviceIdentity(std::string_view) override { return std::string(webSerialPortName); }
};

// The page's bar: it shows the records taken as a share of the file's bytes.
class WebProgressMeter final : public ProgressMeter {
 public:
  void programming(long sent, long toSend, long dataBytes) override {
    romsend_programming(sent, toSend, dataBytes);
  }
};

}  // namespace

// The page hands the words over as main's arguments, split already.
std::vector<std::string> commandArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
  return std::make_unique<WebSerialDevice>();
}

std::unique_ptr<SerialDevices> makeSystemSerialDevices() {
  return std::make_unique<WebSerialDevices>();
}

std::unique_ptr<PortLister> makeSystemPortLister() { return std::make_unique<WebPortLister>(); }

ProgressMeter& systemProgressMeter() {
  static WebProgressMeter meter;
  return meter;
}

}  // namespace romsend
