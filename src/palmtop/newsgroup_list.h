// SPDX-License-Identifier: GPL-3.0-or-later
// The newsgroup list "newsgrp.lst": the number of groups, an empty line,
// "Mail", then one group name a line, every line ended by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merpsion::palmtop {

inline constexpr std::string_view kNewsgroupListName = "newsgrp.lst";

// The list's text; each name goes through fieldText, so a CR or LF in one
// cannot add a line or shift the names after it.
std::string newsgroupListText(const std::vector<std::string>& groups);

// The group names of a newsgroup list: the lines after the third that are not
// empty (a line ends at LF; a CR at its end is dropped).
std::vector<std::string> readNewsgroupList(std::string_view text);

}  // namespace merpsion::palmtop
