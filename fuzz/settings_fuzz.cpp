// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion.ini as a user (or a damaged disk) may have left it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merpsion::Settings s;
  merpsion::readSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), s);
  merpsion::mapPsionDrive(s);
  // What is written reads back the same (for values a file can hold).
  if (s.merrowdir.find_first_of("\r\n") == std::string::npos &&
      s.rcomdir.find_first_of("\r\n") == std::string::npos) {
    merpsion::Settings back;
    merpsion::readSettingsText(merpsion::settingsFileText(s), back);
    if (back.screenwidth != s.screenwidth || back.psion5flag != s.psion5flag ||
        back.driveflag != s.driveflag)
      __builtin_trap();
  }
  return 0;
}
