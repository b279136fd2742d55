// SPDX-License-Identifier: GPL-3.0-or-later
// rcom.ini as the user's link program (or a damaged disk) left it: the subst
// lines MerPsion reads and the stand-in's own lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/rcom_runner.h"
#include "rcom/rcom_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* drive : {"M", "A", "B", "C", "D", ""}) {
    // The letter is character 9 of a line of the file, or none.
    const auto letter = merpsion::pcDriveLetter(text, drive);
    if (letter && text.find(*letter) == std::string_view::npos) __builtin_trap();
  }
  std::vector<std::string> problems;
  const merpsion::rcom::Config config = merpsion::rcom::parseConfig(text, problems);
  for (const auto& [pc, psion] : config.substs)
    if (pc < 'a' || pc > 'z' || psion < 'A' || psion > 'Z') __builtin_trap();
  for (const auto& [drive, dir] : config.psionDirs)
    if (drive < 'A' || drive > 'Z' || dir.empty()) __builtin_trap();
  return 0;
}
