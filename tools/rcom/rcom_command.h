// SPDX-License-Identifier: GPL-3.0-or-later
// One line of a link command file: "del PATH", "copy SOURCE DESTINATION" or
// "dir/w PATTERN > LISTFILE", paths bare or in double quotes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merpsion::rcom {

struct Command {
  enum class Kind { Del, Copy, DirW };
  Kind kind;
  // del: the path; copy: source and destination; dir/w: pattern and list file.
  std::vector<std::string> paths;
};

// Reads one line (a trailing CR is ignored). Returns nullopt for a blank line
// (error stays empty) and for a line it cannot read (error says why).
std::optional<Command> parseCommand(std::string_view line, std::string& error);

}  // namespace merpsion::rcom
