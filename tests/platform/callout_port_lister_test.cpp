// The port list of a Mac without libserialport: its /dev/cu.* devices.

#include "platform/posix/callout_port_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace romsend {
namespace {

// Directories by name; any other cannot be read.
class FakeDirectoryNames final : public DirectoryNames {
 public:
  std::optional<std::vector<std::string>> namesIn(const std::string& directory) override {
    const auto found = directories.find(directory);
    if (found == directories.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::vector<std::string>> directories;
};

std::vector<std::string> pathsOf(const std::vector<SerialPortInfo>& ports) {
  std::vector<std::string> paths;
  for (const SerialPortInfo& port : ports) paths.push_back(port.path);
  return paths;
}

TEST(CalloutPortLister, ListsTheCalloutDevicesOfDevByPath) {
  FakeDirectoryNames names;
  // As a Mac's /dev holds them, in no order.
  names.directories["/dev"] = {"tty.usbserial-A50285BI",
                               "cu.usbserial-A50285BI",
                               "null",
                               "cu.usbmodem14201",
                               "ttys000",
                               "console",
                               "tty.usbmodem14201",
                               "cu.Bluetooth-Incoming-Port",
                               "disk0s1",
                               "cuaa0"};
  CalloutPortLister lister(names);
  const auto ports = lister.listPorts();
  ASSERT_TRUE(ports.has_value());
  EXPECT_EQ(pathsOf(*ports),
            (std::vector<std::string>{"/dev/cu.Bluetooth-Incoming-Port", "/dev/cu.usbmodem14201",
                                      "/dev/cu.usbserial-A50285BI"}));
  // Nothing but the name is known without libserialport.
  for (const SerialPortInfo& port : *ports) {
    EXPECT_FALSE(port.byIdName || port.description || port.usbId || port.manufacturer ||
                 port.product || port.serialNumber)
        << port.path;
  }
}

TEST(CalloutPortLister, NoCalloutDeviceIsAnEmptyListAndNoDevIsNoList) {
  FakeDirectoryNames names;
  names.directories["/dev"] = {"null", "tty.Bluetooth-Incoming-Port"};
  CalloutPortLister lister(names);
  const auto none = lister.listPorts();
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  names.directories.clear();
  EXPECT_FALSE(lister.listPorts().has_value());
}

TEST(SystemDirectoryNames, NamesEveryEntryButDotAndDotDot) {
  testing::TempDir dir;
  dir.write("cu.usbserial-1420", "");
  dir.write("sub/file", "");
  SystemDirectoryNames names;
  auto listed = names.namesIn(dir.path().string());
  ASSERT_TRUE(listed.has_value());
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (std::vector<std::string>{"cu.usbserial-1420", "sub"}));
  EXPECT_EQ(names.namesIn((dir.path() / "no-such-directory").string()), std::nullopt);
}

}  // namespace
}  // namespace romsend
