// SPDX-License-Identifier: GPL-3.0-or-later
// The group index "grouplst.lst": one line per group, "0000000 000 *@@@ "
// (where its subject records start in the subject index, how many there are,
// the mark, how many messages) and the group's name from column 18, ended by
// CR LF. The palmtop's reader marks a group it read whole with "D".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace merpsion::palmtop {

inline constexpr std::string_view kGroupIndexName = "grouplst.lst";

// Group numbers are three digits, so no more groups than this.
inline constexpr std::uint32_t kMaxGroups = 999;

// Where the group's name starts (column 18, counted from 1).
inline constexpr std::size_t kGroupNameAt = 17;

// One line, CR LF included. The name goes through fieldText: a CR or LF in it
// is written as a space, so it cannot move the lines after it.
std::string groupIndexLine(std::uint64_t subjectStart, std::uint32_t subjects, char mark,
                           std::uint32_t messages, std::string_view name);

// One line of a returned group index; its group number is its position
// (counted from 1).
struct ReturnedGroup {
  std::string name;      // column 18 on
  bool allRead = false;  // "D" in column 13
};

// The lines of a returned group index, at most kMaxGroups. Lines end with
// CR LF (a bare LF is taken as well); a last line without an end counts.
std::vector<ReturnedGroup> readGroupIndex(std::string_view bytes);

}  // namespace merpsion::palmtop
