// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/last_selection.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

// Turns a newsgroup selection into short lines of text, keeps them in the program directory and
// brings them back onto a later list of groups. Saving replaces the whole file; loading parses it
// line by line into a LastSelection, which applyLastSelection then matches against the current
// entries. Groups are kept by name, not position, so the list may be reordered between runs.
std::string lastSelectionText(const NewsgroupSelection& selection) {
  std::string out;
  out.append("mail=").append(selection.transferMail ? "1" : "0").append("\r\n");
  out.append("unreadonly=").append(selection.unreadNewsOnly ? "1" : "0").append("\r\n");
  // An entry beyond the end of selected counts as not selected.
  for (std::size_t i = 0; i < selection.entries.size(); ++i)
    if (i < selection.selected.size() && selection.selected[i])
      out.append("group=").append(selection.entries[i]).append("\r\n");
  return out;
}

LastSelection readLastSelectionText(std::string_view text) {
  LastSelection kept;
  platform::LineReader lines(text);
  while (lines.more()) {
    const std::string_view line = platform::withoutTrailingCr(lines.nextRaw());
    // Any value but "0" reads as ticked, even an empty one.
    if (line.substr(0, 5) == "mail=")
      kept.transferMail = line.substr(5) != "0";
    else if (line.substr(0, 11) == "unreadonly=")
      kept.unreadNewsOnly = line.substr(11) != "0";
    else if (line.substr(0, 6) == "group=" && line.size() > 6)
      kept.groups.emplace_back(line.substr(6));
  }
  return kept;
}

platform::Status saveLastSelection(const std::string& programDir,
                                   const NewsgroupSelection& selection) {
  return platform::replaceFile(platform::joinPath(programDir, kLastSelectionFile),
                               lastSelectionText(selection));
}

platform::Result<std::optional<LastSelection>> loadLastSelection(const std::string& programDir) {
  const std::string path = platform::joinPath(programDir, kLastSelectionFile);
  // Asked before reading, so that a first run without the file is no failure.
  if (platform::entryKind(path) == platform::EntryKind::None) return std::optional<LastSelection>();
  const auto text = platform::readFile(path);
  if (!text)
    return platform::failure("The newsgroup selection of the last run, " + path +
                             ", could not be read: " + text.reason() +
                             "; the run goes on without it.");
  LastSelection kept = readLastSelectionText(*text);
  // Without a group the tick boxes read from the file are dropped too.
  if (kept.groups.empty()) return std::optional<LastSelection>();
  return std::optional<LastSelection>(std::move(kept));
}

bool applyLastSelection(NewsgroupSelection& selection, const LastSelection& kept) {
  // Filled aside, so that selection stays untouched when nothing matches. Only the groups are
  // applied; the two tick boxes are left to the caller.
  std::vector<bool> chosen(selection.entries.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < selection.entries.size(); ++i)
    for (const std::string& group : kept.groups)
      if (selection.entries[i] == group) chosen[i] = any = true;
  if (any) selection.selected = std::move(chosen);
  return any;
}

}  // namespace merpsion
