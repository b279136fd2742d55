// SPDX-License-Identifier: GPL-3.0-or-later
// "Reconcile read messages": fetches the group index and the message index
// back from the palmtop and sets the store's read flags from their marks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "link/link.h"

namespace merpsion {

// What a reconciliation changed: the Read flags it set (a message read on the
// palmtop) and cleared (one still unread there). Flags that already had
// their value are not counted.
struct ReadMarkCounts {
  std::size_t set = 0;
  std::size_t cleared = 0;
};

struct ReconcileResult {
  Outcome outcome = Outcome::Problem;
  // Set when the changes were saved.
  std::optional<ReadMarkCounts> changed;
};

// The whole command: removes lists an earlier run left in the incoming
// directory, runs the link program that copies both lists there, then
// applyReturnedLists. A link program that did not end well changes nothing.
ReconcileResult reconcileWithCounts(AppState& state, Ui& ui, Link& link);
Outcome reconcileReadMessages(AppState& state, Ui& ui, Link& link);

// The part after the link run: reads both returned lists from the incoming
// directory, deletes them, and sets Read of every listed message in one
// transaction (all flags or none). Prints the progress lines, beeps four
// times when done; reports missing lists and store faults in a message box.
ReconcileResult applyReturnedLists(AppState& state, Ui& ui);

// The value Read gets: unread only for "*" in a group without the all-read mark.
inline bool readValue(bool unreadMark, bool groupAllRead) {
  return !unreadMark || groupAllRead;
}

}  // namespace merpsion
