// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/group_index.h"

#include "palmtop/fields.h"
#include "platform/text.h"

namespace merpsion::palmtop {

std::string groupIndexLine(std::uint64_t subjectStart, std::uint32_t subjects, char mark,
                           std::uint32_t messages, std::string_view name) {
  // For example 42, 3, "*", 7 and "Mail" give "0000042 003 *  7 Mail". A number wider than its
  // field is written whole and shifts the columns after it.
  std::string line = digitsField(subjectStart, 7) + " " + digitsField(subjects, 3) + " ";
  line += mark;
  line += countField(messages) + " ";
  appendFieldText(line, name);
  line += "\r\n";
  return line;
}

std::vector<ReturnedGroup> readGroupIndex(std::string_view bytes) {
  std::vector<ReturnedGroup> groups;
  platform::LineReader lines(bytes);
  while (lines.more() && groups.size() < kMaxGroups) {
    // A CR at the end goes, on a last line without LF too.
    const std::string_view line = platform::withoutTrailingCr(lines.nextRaw());
    ReturnedGroup g;
    // A short line still adds an entry, since a group's number is its position.
    g.allRead = line.size() > kMarkAt && line[kMarkAt] == kAllReadMark;
    if (line.size() > kGroupNameAt) g.name = line.substr(kGroupNameAt);
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace merpsion::palmtop
