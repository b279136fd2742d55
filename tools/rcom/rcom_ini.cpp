// SPDX-License-Identifier: GPL-3.0-or-later
#include "rcom/rcom_ini.h"

#include "platform/text.h"

namespace merpsion::rcom {

namespace {

using platform::asciiLower;
using platform::asciiUpper;
using platform::isAsciiLetter;
using platform::startsWithAsciiFolded;

// The result is a view into the caller's text, and a string of blanks and tabs alone becomes
// empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Config parseConfig(std::string_view text, std::vector<std::string>& problems) {
  Config config;
  platform::LineReader lines(text);
  int number = 0;
  while (lines.more()) {
    const std::string_view line = platform::withoutTrailingCr(lines.nextRaw());
    ++number;
    const std::string where = "rcom.ini line " + std::to_string(number);

    // The columns are fixed, so the length is tested before characters 9 and 17 are read at
    // offsets 8 and 16.
    if (startsWithAsciiFolded(line, "subst")) {
      // The same two characters MerPsion reads.
      if (line.size() < 17 || !isAsciiLetter(line[8]) || !isAsciiLetter(line[16])) {
        problems.push_back(where +
                           ": a subst line needs the PC drive letter at character 9 and the "
                           "Psion drive letter at character 17 (subst = m: REM::M:).");
        continue;
      }
      // For "subst = m: REM::M:" this stores m -> M. Folding the case gives each drive one key, so
      // a later line for the same drive replaces the earlier one.
      config.substs[asciiLower(line[8])] = asciiUpper(line[16]);
      continue;
    }
    // The blank after the word is required, so a longer word that begins with "psion" is ignored
    // without a problem.
    if (startsWithAsciiFolded(line, "psion") && line.size() > 5 &&
        (line[5] == ' ' || line[5] == '\t')) {
      std::string_view rest = trim(line.substr(5));
      const std::size_t eq = rest.find('=');
      // Without "=" the directory stays empty and the line is refused below. The first "=" splits
      // the line, so the directory may contain more of them.
      const std::string_view drive = eq == std::string_view::npos ? rest : trim(rest.substr(0, eq));
      const std::string_view dir =
          eq == std::string_view::npos ? std::string_view() : trim(rest.substr(eq + 1));
      if (drive.size() != 1 || !isAsciiLetter(drive[0]) || dir.empty()) {
        problems.push_back(where + ": a psion line reads \"psion X = DIRECTORY\".");
        continue;
      }
      config.psionDirs[asciiUpper(drive[0])] = std::string(dir);
    }
  }
  return config;
}

}  // namespace merpsion::rcom
