// SPDX-License-Identifier: GPL-3.0-or-later
// rcom.ini as the link program's stand-in reads it: "subst" lines that give a
// PC drive letter to a Psion drive (character 9 and character 17, as in
// "subst = m: REM::M:"), and "psion X = DIR" lines that name the directory
// holding the Psion drive X.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace merpsion::rcom {

struct Config {
  // Psion drive letter (upper case) -> directory holding that drive.
  std::map<char, std::string> psionDirs;
  // PC drive letter (lower case) -> Psion drive letter (upper case).
  std::map<char, char> substs;
};

// Reads the text of rcom.ini; later lines win. Lines of either kind that
// cannot be read go to problems as sentences; other lines are ignored.
Config parseConfig(std::string_view text, std::vector<std::string>& problems);

}  // namespace merpsion::rcom
