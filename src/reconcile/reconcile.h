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

// The whole command: the link copies both lists into the incoming directory
// (removing what an earlier run left there), each is checked against the
// size the palmtop lists for it, then applyReturnedLists. A link that did not
// end well, or a list cut on the way, changes nothing.
ReconcileResult reconcileWithCounts(AppState& state, Ui& ui, Link& link);
// The command as both front ends run it: the reconcile, then its count line
// ("72 read marks set, 0 cleared") when the changes were saved.
Outcome reconcileReadMessages(AppState& state, Ui& ui, Link& link);
std::string readMarksLine(const ReadMarkCounts& changed);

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
