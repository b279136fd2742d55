// SPDX-License-Identifier: GPL-3.0-or-later
#include <fstream>
#include <sstream>

#include "platform/volumes.h"

namespace merpsion::platform {

std::vector<std::string> volumeRoots() {
  std::vector<std::string> roots{"/"};
  // Reading the table asks no file system anything (statfs or stat of a
  // mount point would wait for a silent one).
  std::ifstream table("/proc/self/mounts", std::ios::binary);
  if (!table) return roots;
  std::ostringstream text;
  text << table.rdbuf();
  for (std::string& point : mountPointsOfTable(text.str())) roots.push_back(std::move(point));
  return roots;
}

}  // namespace merpsion::platform
