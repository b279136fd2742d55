// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/volumes.h"

#include <algorithm>
#include <array>

namespace merpsion::platform {

namespace {

// "\040" and the like, as the mount table writes a space, tab, newline or
// backslash in a name.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    // The size check keeps all three digits inside the field; a backslash without three octal
    // digits after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      // Each digit gives three bits: "\040" is 0, 4 << 3 and 0, so 32, a space.
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      // Skips the digits; the loop's own step passes the backslash.
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// Matches the whole type name, so "fuse.plpfuse" and "tmpfs" are not system types.
bool isSystemType(std::string_view type) {
  static constexpr std::array<std::string_view, 22> kTypes = {
      "proc",       "sysfs",    "devtmpfs",  "devpts",  "cgroup",      "cgroup2",
      "securityfs", "pstore",   "bpf",       "tracefs", "debugfs",     "mqueue",
      "hugetlbfs",  "configfs", "fusectl",   "autofs",  "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs",     "selinuxfs", "ramfs"};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

// The slash after top keeps to whole names: "/run/user" is under "/run", "/runner" is not.
bool isUnder(std::string_view path, std::string_view top) {
  return path == top ||
         (path.starts_with(top) && path.size() > top.size() && path[top.size()] == '/');
}

}  // namespace

std::vector<std::string> mountPointsOfTable(std::string_view table) {
  std::vector<std::string> points;
  while (!table.empty()) {
    // Without a final LF, find gives npos and min cuts it to the size, so the last line is read
    // too.
    const std::size_t end = std::min(table.find('\n'), table.size());
    std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    while (count < fields.size()) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::size_t stop = std::min(line.find(' '), line.size());
      fields[count++] = line.substr(0, stop);
      line.remove_prefix(stop);
    }
    // Skips blank and short lines, whose fields were not all filled.
    if (count < fields.size() || isSystemType(fields[2])) continue;
    // Decoded only after the split, or a space in a name would have cut the field in two.
    const std::string point = unescapeMountField(fields[1]);
    if (point.empty() || point.front() != '/' || point == "/") continue;
    if (isUnder(point, "/proc") || isUnder(point, "/sys") || isUnder(point, "/dev") ||
        isUnder(point, "/run"))
      continue;
    // A directory mounted more than once is listed once, at its first place.
    if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
  }
  return points;
}

}  // namespace merpsion::platform
