// SPDX-License-Identifier: GPL-3.0-or-later
// "Reconcile read messages": fetches the group index and the message index
// back from the palmtop and sets the store's read flags from their marks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "link/rcom_runner.h"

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
ReconcileResult reconcileWithCounts(AppState& state, Ui& ui, RcomRunner& runner);
// The command as both front ends run it: the reconcile, then its count line
// ("72 read marks set, 0 cleared") when the changes were saved.
Outcome reconcileReadMessages(AppState& state, Ui& ui, RcomRunner& runner);
std::string readMarksLine(const ReadMarkCounts& changed);

// The link program's command lines: copy both lists from the palmtop's
// directory on pcDrive into the incoming directory.
std::vector<std::string> reconcileCommandLines(char pcDrive, const std::string& incomingDir);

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
