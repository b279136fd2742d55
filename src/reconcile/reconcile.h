// SPDX-License-Identifier: GPL-3.0-or-later
// "Reconcile read messages": fetches the group index and the message index
// back from the palmtop and sets the store's read flags from their marks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "link/link.h"

namespace merpsion {

// What a reconciliation changed: the Read flags it set (a message read on the
// palmtop) and cleared (one still unread there). Flags that already had
// their value are not counted.
// Marks that could not be set: of messages in a group whose name names no
// message table of the store, and of messages their table does not hold.
struct ReadMarkCounts {
  std::size_t set = 0;
  std::size_t cleared = 0;
  std::size_t notSet = 0;    // in groups without a table
  std::size_t notFound = 0;  // not in their group's table
};

// The lists a reconciliation brings back into the incoming directory: the
// group index, the subject index and the message index.
inline constexpr std::string_view kReturnedLists[] = {"grouplst.lst", "groups.lst", "subjects.lst"};

struct ReconcileResult {
  Outcome outcome = Outcome::Problem;
  // Set when the changes were saved.
  std::optional<ReadMarkCounts> changed;
};

// The whole command: the link copies the three lists into the incoming
// directory (removing what an earlier run left there) and lists them on the
// palmtop, then applyReturnedLists. A link that did not end well, or a copy
// whose size is not the one listed, changes nothing. A palmtop that holds no
// message index has no marks to reconcile: one progress line says so, and
// the command ends as done.
ReconcileResult reconcileWithCounts(AppState& state, Ui& ui, Link& link);
// The command as both front ends run it: the reconcile, then its count line
// ("72 read marks set, 0 cleared") when the changes were saved.
Outcome reconcileReadMessages(AppState& state, Ui& ui, Link& link);
std::string readMarksLine(const ReadMarkCounts& changed);

// The part after the link run: reads the three returned lists from the
// incoming directory, deletes them, checks that they agree with each other
// (checkReturnedLists) and sets Read of every listed message in one
// transaction (all flags or none). Prints the progress lines, one for each
// group whose marks could not be set, beeps four times when done; reports
// missing or damaged lists and store faults in a message box.
ReconcileResult applyReturnedLists(AppState& state, Ui& ui);

// The value Read gets: unread only for "*" in a group without the all-read mark.
inline bool readValue(bool unreadMark, bool groupAllRead) {
  return !unreadMark || groupAllRead;
}

}  // namespace merpsion
