// Who holds a serial device and who may open it, as the system tells: the
// lines after a refused open name the program to close or the group to join.

#include "platform/posix/device_users.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace romsend {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A process tree as Linux's /proc lays it out: each process's open files
// are links in its fd folder, its name in comm.
void addProcess(const TempDir& dir, const std::string& number, const std::string& name,
                const std::vector<fs::path>& openFiles) {
  dir.write("proc/" + number + "/comm", name + "\n");
  fs::create_directories(dir.path() / "proc" / number / "fd");
  int fd = 3;
  for (const fs::path& file : openFiles) {
    fs::create_symlink(file, dir.path() / "proc" / number / "fd" / std::to_string(fd++));
  }
}

TEST(DeviceHolder, IsTheProcessWithTheDeviceAmongItsOpenFiles) {
  TempDir dir;
  const fs::path device = dir.write("dev/ttyUSB0", "");
  const fs::path other = dir.write("dev/ttyUSB1", "");
  // Ourselves, holding it too (as the failed open did a moment ago): passed
  // over. Another program with other files, then the holder.
  addProcess(dir, std::to_string(getpid()), "romsend", {device});
  addProcess(dir, "812", "bash", {other});
  addProcess(dir, "4242", "minicom", {other, device});
  dir.write("proc/self/comm", "romsend\n");
  const std::string procRoot = (dir.path() / "proc").string();
  EXPECT_EQ(deviceHolder(device.string(), procRoot), "minicom (process 4242)");
  // The device named by a link to it, as /dev/serial/by-id names it.
  fs::create_directories(dir.path() / "dev/serial/by-id");
  fs::create_symlink(device, dir.path() / "dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ(deviceHolder((dir.path() / "dev/serial/by-id/usb-FTDI-if00-port0").string(), procRoot),
            "minicom (process 4242)");
}

TEST(DeviceHolder, IsNobodyWhereTheSystemDoesNotTell) {
  TempDir dir;
  const fs::path device = dir.write("dev/ttyUSB0", "");
  addProcess(dir, "812", "bash", {dir.write("dev/ttyUSB1", "")});
  EXPECT_EQ(deviceHolder(device.string(), (dir.path() / "proc").string()), "");
  EXPECT_EQ(deviceHolder(device.string(), (dir.path() / "no-proc").string()), "");
  EXPECT_EQ(deviceHolder((dir.path() / "dev/ttyUSB9").string(), (dir.path() / "proc").string()),
            "");
}

TEST(DeviceGroup, IsTheGroupThatMayOpenTheDevice) {
  TempDir dir;
  const fs::path device = dir.write("ttyS0", "");
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr || chown(device.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) != 0) {
    GTEST_SKIP() << "no dialout group that this process may give a file";
  }
  EXPECT_EQ(deviceGroup(device.string()), "dialout");
  // The superuser's group is nobody's to join.
  if (chown(device.c_str(), static_cast<uid_t>(-1), 0) == 0) {
    EXPECT_EQ(deviceGroup(device.string()), "");
  }
  EXPECT_EQ(deviceGroup((dir.path() / "missing").string()), "");
}

}  // namespace
}  // namespace romsend
