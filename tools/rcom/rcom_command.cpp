// SPDX-License-Identifier: GPL-3.0-or-later
#include "rcom/rcom_command.h"

#include "platform/text.h"

namespace merpsion::rcom {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Words of a line: blanks separate them, double quotes group, an unquoted ">"
// is a word of its own.
std::optional<std::vector<std::string>> words(std::string_view line, std::string& error) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '>') {
      out.emplace_back(">");
      ++i;
      continue;
    }
    // Quoted and bare pieces that touch form one word without the quotes: a"b c"d gives ab cd.
    // Inside quotes, blanks and ">" are plain characters. A pair of quotes with nothing between
    // them gives an empty word, which parseCommand refuses.
    std::string word;
    while (i < line.size() && !isBlank(line[i]) && line[i] != '>') {
      if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) {
          error = "a double quote is not closed";
          return std::nullopt;
        }
        word.append(line.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        word += line[i++];
      }
    }
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace

std::optional<Command> parseCommand(std::string_view line, std::string& error) {
  // Clearing the error first lets the caller tell a blank line from a bad one, as both return
  // nullopt.
  error.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto w = words(line, error);
  if (!w) return std::nullopt;
  if (w->empty()) return std::nullopt;
  const std::string verb = platform::asciiLower((*w)[0]);
  std::vector<std::string> args(w->begin() + 1, w->end());
  // This runs before the verb is looked at, so an empty argument is reported the same way for each
  // command.
  for (const auto& a : args)
    if (a.empty()) {
      error = "an empty path \"\" cannot be used";
      return std::nullopt;
    }

  if (verb == "del" || verb == "erase") {
    if (args.size() != 1 || args[0] == ">") {
      error = "del takes one path";
      return std::nullopt;
    }
    return Command{Command::Kind::Del, args};
  }
  if (verb == "copy") {
    if (args.size() != 2 || args[0] == ">" || args[1] == ">") {
      error = "copy takes a source and a destination";
      return std::nullopt;
    }
    return Command{Command::Kind::Copy, args};
  }
  // Both "dir/w" and "dir /w" are taken. Removing the separate switch gives the two spellings the
  // same three arguments.
  bool wide = verb == "dir/w";
  if (verb == "dir" && !args.empty() && platform::asciiLower(args[0]) == "/w") {
    wide = true;
    args.erase(args.begin());
  }
  if (wide) {
    if (args.size() != 3 || args[0] == ">" || args[1] != ">" || args[2] == ">") {
      error = "dir/w takes a pattern, \">\" and a listing file";
      return std::nullopt;
    }
    // The ">" has done its work as a separator, so paths holds just the pattern and the listing
    // file.
    return Command{Command::Kind::DirW, {args[0], args[2]}};
  }
  error = "\"" + (*w)[0] + "\" is not a command this program carries out (del, copy, dir/w)";
  return std::nullopt;
}

}  // namespace merpsion::rcom
