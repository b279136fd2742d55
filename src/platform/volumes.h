// SPDX-License-Identifier: GPL-3.0-or-later
// The places a directory browser offers as drives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merpsion::platform {

// On Windows the drive roots ("C:\"); elsewhere "/" and the mount points of
// the file systems that hold files, in the order the system lists them. No
// volume is asked anything: a mount whose far end has stopped answering (a
// palmtop mounted through plptools and switched off) would hold any question
// for ever, so the list is read from the system's table alone.
std::vector<std::string> volumeRoots();

// The mount points of a mount table in the form of /proc/self/mounts
// ("DEVICE DIR TYPE OPTIONS 0 0" a line, "\040" for a space), less the
// system's own file systems (proc, sysfs, devices, cgroups, ...) and what
// lies under /proc, /sys, /dev and /run. "/" is not among them.
std::vector<std::string> mountPointsOfTable(std::string_view table);

}  // namespace merpsion::platform
