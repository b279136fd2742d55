// SPDX-License-Identifier: GPL-3.0-or-later
// For tests: RFC 5322 syntax of the two header lines the loader makes,
// without line folding or comments (the loader writes neither).
#pragma once

#include <cstring>
#include <string_view>

namespace merpsion::testing {

inline bool isAtext(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'*+/=?^_`{|}~-", c) != nullptr);
}

// dot-atom-text = 1*atext *("." 1*atext)
inline bool isDotAtomText(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(isAtext(s[i]) || (s[i] == '.' && s[i - 1] != '.'))) return false;
  return true;
}

// "Message-ID:" SP msg-id, msg-id = "<" id-left "@" id-right ">" with both
// sides dot-atom-text.
inline bool isMessageIdLine(std::string_view line) {
  constexpr std::string_view head = "Message-ID: <";
  if (!line.starts_with(head) || !line.ends_with('>')) return false;
  const std::string_view id = line.substr(head.size(), line.size() - head.size() - 1);
  const auto at = id.find('@');
  return at != std::string_view::npos && isDotAtomText(id.substr(0, at)) &&
         isDotAtomText(id.substr(at + 1));
}

// "Date:" SP day-name "," SP day SP month SP year SP hh ":" mm ":" ss SP zone
inline bool isDateLine(std::string_view line) {
  auto digits = [&](std::size_t from, std::size_t n) {
    if (from + n > line.size()) return -1;
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (line[i] < '0' || line[i] > '9') return -1;
      v = v * 10 + (line[i] - '0');
    }
    return v;
  };
  auto oneOf = [&](std::size_t from, std::string_view names) {
    if (from + 3 > line.size()) return false;
    for (std::size_t i = 0; i + 3 <= names.size(); i += 3)
      if (line.substr(from, 3) == names.substr(i, 3)) return true;
    return false;
  };
  if (!line.starts_with("Date: ") || !oneOf(6, "MonTueWedThuFriSatSun") ||
      line.substr(9, 2) != ", ")
    return false;
  std::size_t p = 11;
  const std::size_t dayDigits = (p + 1 < line.size() && line[p + 1] != ' ') ? 2 : 1;
  const int day = digits(p, dayDigits);
  if (day < 1 || day > 31) return false;
  p += dayDigits;
  if (line.substr(p, 1) != " " || !oneOf(p + 1, "JanFebMarAprMayJunJulAugSepOctNovDec"))
    return false;
  p += 4;
  if (line.substr(p, 1) != " " || digits(p + 1, 4) < 1900) return false;
  p += 5;
  if (line.substr(p, 1) != " " || line.substr(p + 3, 1) != ":" || line.substr(p + 6, 1) != ":")
    return false;
  const int h = digits(p + 1, 2), m = digits(p + 4, 2), s = digits(p + 7, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60) return false;
  p += 9;
  return line.size() == p + 6 && line[p] == ' ' && (line[p + 1] == '+' || line[p + 1] == '-') &&
         digits(p + 2, 4) >= 0 && digits(p + 4, 2) <= 59;
}

}  // namespace merpsion::testing
