// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "platform/volumes.h"

namespace merpsion::platform {

// Turns the bit mask of GetLogicalDrives into root paths, lowest bit first: bit 0 is A, so a mask
// of 0xC gives C and D.
std::vector<std::string> volumeRoots() {
  std::vector<std::string> roots;
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter)
    if (drives & (1u << letter))
      roots.push_back(std::string(1, static_cast<char>('A' + letter)) + ":\\");
  return roots;
}

}  // namespace merpsion::platform
