#pragma once
// The machine's serial ports as Windows knows them: the devices of the
// Ports class with their friendly names ("USB Serial Port (COM5)") and USB
// ids, and the ports of the system's serial device map that no such device
// stands for (some virtual ports; Wine's).

#include <optional>
#include <string_view>
#include <vector>

#include "platform/port_list.h"

namespace romsend {

class SetupApiPortLister final : public PortLister {
 public:
  std::optional<std::vector<SerialPortInfo>> listPorts() override;
};

// The ids in a device's hardware id: "USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000".
std::optional<UsbId> usbIdFromHardwareId(std::wstring_view hardwareId);

// COM ports by their number (COM3 before COM10), before any other name;
// names alike otherwise byte-wise.
bool portOrder(const SerialPortInfo& a, const SerialPortInfo& b);

}  // namespace romsend
