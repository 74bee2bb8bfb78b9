// The port list of Windows: USB ids from hardware ids, the order of the
// ports, and the list of this machine.

#include "platform/windows/setupapi_port_lister.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace romsend {
namespace {

TEST(SetupApiPortLister, UsbIdsFromTheHardwareId) {
  struct Case {
    const wchar_t* hardwareId;
    std::optional<UsbId> id;
  };
  const Case cases[] = {
      {L"USB\\VID_0403&PID_6001&REV_0600", UsbId{0x0403, 0x6001}},
      {L"FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", UsbId{0x0403, 0x6015}},
      {L"usb\\vid_067b&pid_2303", UsbId{0x067B, 0x2303}},
      {L"ACPI\\PNP0501", std::nullopt},
      {L"USB\\VID_04&PID_6001", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto id = usbIdFromHardwareId(c.hardwareId);
    ASSERT_EQ(id.has_value(), c.id.has_value());
    if (!id) continue;
    EXPECT_EQ(id->vendor, c.id->vendor);
    EXPECT_EQ(id->product, c.id->product);
  }
}

TEST(SetupApiPortLister, PortsComeByTheirNumber) {
  std::vector<SerialPortInfo> ports(5);
  const char* names[] = {"COM10", "\\\\.\\CNCA0", "COM3", "COM1", "COM2"};
  for (int i = 0; i < 5; ++i) ports[i].path = names[i];
  std::sort(ports.begin(), ports.end(), portOrder);
  std::vector<std::string> sorted;
  for (const auto& port : ports) sorted.push_back(port.path);
  EXPECT_EQ(sorted, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM10", "\\\\.\\CNCA0"}));
}

TEST(SetupApiPortLister, ListsThisMachinesPorts) {
  SetupApiPortLister lister;
  const auto ports = lister.listPorts();
  ASSERT_TRUE(ports.has_value());
  for (const SerialPortInfo& port : *ports) {
    EXPECT_EQ(port.path.rfind("COM", 0), 0u) << port.path;
  }
  EXPECT_TRUE(std::is_sorted(ports->begin(), ports->end(), portOrder));
}

}  // namespace
}  // namespace romsend
