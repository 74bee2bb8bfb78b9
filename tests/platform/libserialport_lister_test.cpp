// The port lister: stable by-id names found through a directory of links,
// and the real listing of this machine.

#include "platform/posix/libserialport_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace romsend {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Device nodes stand in as plain files; the by-id directory holds links to
// them the way udev makes them (relative), plus an absolute one, a second
// name for one device, a dangling link and a file that is no link.
class ByIdDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* device : {"dev/ttyUSB0", "dev/ttyUSB1", "dev/ttyACM0"}) dir.write(device, "");
    fs::create_directories(byId());
    fs::create_symlink("../dev/ttyUSB0", byId() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink(dir.path() / "dev/ttyUSB1", byId() / "usb-Prolific_PL2303-if00-port0");
    fs::create_symlink("../dev/ttyUSB1", byId() / "usb-Another_Name-if00-port0");
    fs::create_symlink("../dev/ttyUSB9", byId() / "usb-Unplugged-if00-port0");
    dir.write("by-id/not-a-link", "");
    fs::create_symlink("ttyUSB0", dir.path() / "dev/serial0");
  }

  fs::path byId() const { return dir.path() / "by-id"; }
  std::string device(const char* name) const { return (dir.path() / name).string(); }

  TempDir dir;
};

TEST_F(ByIdDirectory, ADeviceGetsTheNameOfTheLinkThatLeadsToIt) {
  const LibserialportLister lister(byId());
  struct Case {
    std::string devicePath;
    std::optional<std::string> byIdName;
  };
  const Case cases[] = {
      {device("dev/ttyUSB0"), (byId() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string()},
      // Two links to one device: the first by name, on every machine.
      {device("dev/ttyUSB1"), (byId() / "usb-Another_Name-if00-port0").string()},
      // The device named through a link of its own, or not in canonical form.
      {device("dev/serial0"), (byId() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string()},
      {device("dev/../dev/ttyUSB0"),
       (byId() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string()},
      {device("dev/ttyACM0"), std::nullopt},
      {device("dev/ttyUSB9"), std::nullopt},  // the dangling link's target
      {device("by-id/not-a-link"), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lister.byIdNameOf(c.devicePath), c.byIdName) << c.devicePath;
}

TEST_F(ByIdDirectory, NoDirectoryMeansNoByIdNames) {
  const LibserialportLister lister(dir.path() / "no-such-directory");
  EXPECT_EQ(lister.byIdNameOf(device("dev/ttyUSB0")), std::nullopt);
}

TEST(RealPortLister, ListsThisMachinesDevicesSortedByPath) {
  LibserialportLister lister;
  const auto ports = lister.listPorts();
  ASSERT_TRUE(ports.has_value()) << "libserialport could not list the ports";
  for (const SerialPortInfo& port : *ports) {
    EXPECT_EQ(port.path.rfind("/dev/", 0), 0u) << port.path;
    if (port.byIdName) {
      EXPECT_EQ(port.byIdName->rfind("/dev/serial/by-id/", 0), 0u) << *port.byIdName;
    }
  }
  EXPECT_TRUE(std::is_sorted(ports->begin(), ports->end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
}

TEST(RealPortLister, NamesEachDeviceAfterItsLinkInTheGivenDirectory) {
  const auto ports = LibserialportLister().listPorts();
  ASSERT_TRUE(ports.has_value());
  if (ports->empty()) GTEST_SKIP() << "this machine has no serial ports";
  TempDir dir;
  fs::create_directories(dir.path() / "by-id");
  for (std::size_t i = 0; i < ports->size(); ++i) {
    fs::create_symlink((*ports)[i].path, dir.path() / "by-id" / ("port-" + std::to_string(i)));
  }
  const auto named = LibserialportLister(dir.path() / "by-id").listPorts();
  ASSERT_TRUE(named.has_value());
  ASSERT_EQ(named->size(), ports->size());
  for (std::size_t i = 0; i < named->size(); ++i) {
    EXPECT_EQ((*named)[i].byIdName,
              (dir.path() / "by-id" / ("port-" + std::to_string(i))).string());
  }
}

}  // namespace
}  // namespace romsend
