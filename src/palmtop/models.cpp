// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/models.h"

#include <algorithm>

namespace merpsion::palmtop {

// Holds the table of palmtop models and answers lookups in it by settings pair, name, drive flag
// or drive letter. Each lookup walks the rows in order and takes the first match, so row order
// decides where several models would fit. The table is built on the first call and then stays in
// place, so the returned pointers stay good while the program runs.
const std::vector<PalmtopModel>& models() {
  static const std::vector<PalmtopModel> table = {
      {"3a",
       "&3a/3c",
       "Series 3a/3c",
       80,
       0,
       false,
       // the internal drive at its largest, the largest SSDs
       {{"Internal drive M", 'M', 2048}, {"SSD drive A", 'A', 8192}, {"SSD drive B", 'B', 8192}}},
      {"siena",
       "&Siena",
       "Siena",
       40,
       0,
       false,
       {{"Internal drive M", 'M', 1024}, {"SSD drive A", 'A', 8192}}},
      {"5",
       "Series &5",
       "Series 5",
       80,
       1,
       true,
       // a Series 5mx's internal drive, a compact flash card
       {{"Internal drive C", 'C', 16384}, {"Compact flash drive D", 'D', 65536}}},
  };
  return table;
}

const PalmtopModel* modelWithFlags(int screenwidth, int psion5flag) {
  for (const PalmtopModel& m : models())
    if (m.screenwidth == screenwidth && m.psion5flag == psion5flag) return &m;
  return nullptr;
}

const PalmtopModel* modelNamed(std::string_view name) {
  for (const PalmtopModel& m : models())
    if (m.name == name) return &m;
  return nullptr;
}

// Pair 40, 0 with flag 2 gives 'A' from the Siena row; flag 3 gives none, as that row has two
// drives. With psion5flag 1 the screenwidth is ignored, so flag 1 gives 'C' for any width.
std::optional<char> driveLetter(int screenwidth, int psion5flag, int driveflag) {
  for (const PalmtopModel& m : models()) {
    if (m.psion5flag != psion5flag) continue;
    if (!m.lettersByFlagAlone && m.screenwidth != screenwidth) continue;
    // Flag 0 must be turned away here, since the index below would wrap round.
    if (driveflag < 1 || static_cast<std::size_t>(driveflag) > m.drives.size()) continue;
    return m.drives[static_cast<std::size_t>(driveflag) - 1].letter;
  }
  return std::nullopt;
}

std::optional<int> driveKb(int screenwidth, int psion5flag, char letter) {
  if (const PalmtopModel* m = modelWithFlags(screenwidth, psion5flag))
    for (const PalmtopDrive& d : m->drives)
      if (d.letter == letter) return d.kb;
  // Also reached when the named model lacks the letter: 40, 0 and 'B' gives the 8192 of the 3a
  // row.
  for (const PalmtopModel& m : models())
    for (const PalmtopDrive& d : m.drives)
      if (d.letter == letter) return d.kb;
  return std::nullopt;
}

std::size_t mostDrives() {
  std::size_t most = 0;
  for (const PalmtopModel& m : models()) most = std::max(most, m.drives.size());
  return most;
}

}  // namespace merpsion::palmtop
