// SPDX-License-Identifier: GPL-3.0-or-later
// Builds returned lists for tests, byte for byte as the export writes them
// and the palmtop hands them back: offsets and counts are fixed, the mark and
// the names are the test's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "palmtop/counted_line.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"

namespace merpsion::testlists {

// "@", three length bytes (big-endian), a space, the text, CR LF.
inline std::string countedLine(std::string_view text) {
  return palmtop::encodeCountedLine(text);
}

// A message record's text: offset 0, 12 lines, the mark in column 13, the
// summary, "$%&", the ID, "%&$" and the three-digit group number.
inline std::string messageText(char mark, std::string_view summary, std::string_view id,
                               int group) {
  return palmtop::messageRecordText(0, 12, mark, summary, id, static_cast<std::uint32_t>(group));
}

inline std::string messageRecord(char mark, std::string_view summary, std::string_view id,
                                 int group) {
  return countedLine(messageText(mark, summary, id, group));
}

// A group index line with the mark in column 13 and the name from column 18.
inline std::string groupLine(std::string_view name, char mark = '*') {
  return palmtop::groupIndexLine(0, 1, mark, 1, name);
}

inline std::string groupIndex(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

}  // namespace merpsion::testlists
