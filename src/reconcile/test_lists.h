// Builds returned lists for tests, byte for byte as the export writes them
// and the palmtop hands them back.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace merpsion::testlists {

// "@", three length bytes (big-endian), a space, the text, CR LF.
inline std::string countedLine(std::string_view text) {
  const std::size_t n = text.size();
  std::string out = "@";
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out += ' ';
  out += text;
  out += "\r\n";
  return out;
}

// A message record's text: offset, line count, the mark in column 13, the
// summary, "$%&", the ID, "%&$" and the three-digit group number.
inline std::string messageText(char mark, std::string_view summary, std::string_view id,
                               int group) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", group);
  return std::string("0000000 012 ") + mark + std::string(summary) + "$%&" + std::string(id) +
         "%&$" + number;
}

inline std::string messageRecord(char mark, std::string_view summary, std::string_view id,
                                 int group) {
  return countedLine(messageText(mark, summary, id, group));
}

// A group index line with the mark in column 13 and the name from column 18.
inline std::string groupLine(std::string_view name, char mark = '*') {
  return std::string("0000000 001 ") + mark + "  1 " + std::string(name) + "\r\n";
}

inline std::string groupIndex(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

}  // namespace merpsion::testlists
