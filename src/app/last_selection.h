// SPDX-License-Identifier: GPL-3.0-or-later
// The newsgroup selection of the last get-messages run (from the window, the
// command line or sync), kept in the program directory as merpsion.sel so
// that a later sync takes the same groups and tick boxes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/newsgroup_selection.h"
#include "platform/result.h"

namespace merpsion {

inline constexpr std::string_view kLastSelectionFile = "merpsion.sel";

struct LastSelection {
  std::vector<std::string> groups;  // the selected groups, in list order
  bool unreadNewsOnly = true;
  bool transferMail = true;
};

// The file's lines, each ended by CR LF: "mail=0|1", "unreadonly=0|1", then
// one "group=NAME" per selected group.
std::string lastSelectionText(const NewsgroupSelection& selection);
// Reads those lines; unknown lines are skipped, a missing tick box line
// keeps the default (ticked).
LastSelection readLastSelectionText(std::string_view text);

// Replaces programDir's merpsion.sel whole. A failure is a sentence naming
// the file and the reason.
[[nodiscard]] platform::Status saveLastSelection(const std::string& programDir,
                                                 const NewsgroupSelection& selection);
// The kept selection; nullopt when none is saved (no merpsion.sel, or one
// that names no group); a failure (a sentence naming the file, the reason
// and that the run goes on without it) when merpsion.sel cannot be read.
[[nodiscard]] platform::Result<std::optional<LastSelection>> loadLastSelection(
    const std::string& programDir);

// Selects exactly the kept groups that the entries still list. Returns false,
// leaving the selection as it was, when none of them is listed.
bool applyLastSelection(NewsgroupSelection& selection, const LastSelection& kept);

}  // namespace merpsion
