// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/volumes.h"

#include <gtest/gtest.h>

namespace merpsion::platform {
namespace {

// Gives mountPointsOfTable() made-up tables, so those results do not depend on the mounts of the
// machine; only the last test asks the running system, through volumeRoots().
TEST(Volumes, TheMountTableGivesTheFileSystemsThatHoldFilesAndNothingElse) {
  const std::string table =
      "/dev/vda / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "devpts /dev/pts devpts rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "plpfuse /home/ann/psion fuse.plpfuse rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n"
      "broken-line-without-fields\n"
      "/dev/sdc1 relative ext4 rw 0 0\n"
      "/dev/sdd1 /srv/a\\134b\\011c ext4 rw 0 0";  // no final line end
  // The stick listed twice comes once, and tmpfs stays at /tmp but goes under /run. "\134" and
  // "\011" become a backslash and a tab, and the relative path is dropped.
  const std::vector<std::string> expected{"/media/usb stick", "/home/ann/psion", "/tmp",
                                          "/srv/a\\b\tc"};
  EXPECT_EQ(mountPointsOfTable(table), expected);
  EXPECT_TRUE(mountPointsOfTable("").empty());
  // These only begin with the letters of /run and /dev, so they must stay.
  EXPECT_EQ(mountPointsOfTable("x /runner ext4 rw 0 0\nx /devices ext4 rw 0 0\n"),
            (std::vector<std::string>{"/runner", "/devices"}));
}

TEST(Volumes, TheRootsAreNeverEmpty) {
  const std::vector<std::string> roots = volumeRoots();
  // ASSERT ends the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(roots.empty());
#ifndef _WIN32
  EXPECT_EQ(roots.front(), "/");
#endif
}

}  // namespace
}  // namespace merpsion::platform
