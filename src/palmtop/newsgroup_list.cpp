// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/newsgroup_list.h"

#include "palmtop/fields.h"
#include "platform/text.h"

namespace merpsion::palmtop {

// Writes the newsgroup list and reads it back, relying on three fixed lines before the names.
std::string newsgroupListText(const std::vector<std::string>& groups) {
  std::string text = std::to_string(groups.size()) + "\r\n\r\nMail\r\n";
  for (const auto& g : groups) {
    appendFieldText(text, g);
    text += "\r\n";
  }
  return text;
}

// The count in the first line is not compared with the names found. An empty name takes a line
// when written but is dropped here.
std::vector<std::string> readNewsgroupList(std::string_view text) {
  std::vector<std::string> groups;
  platform::LineReader lines(text);
  for (int line = 1; lines.more(); ++line) {
    const std::string_view name = platform::withoutTrailingCr(lines.nextRaw());
    if (line > 3 && !name.empty()) groups.emplace_back(name);
  }
  return groups;
}

}  // namespace merpsion::palmtop
