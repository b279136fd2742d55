// "Reconcile read messages": fetches the group index and the message index
// back from the palmtop and sets the store's read flags from their marks.
#pragma once

#include <string>
#include <vector>

#include "app/outcome.h"
#include "link/rcom_runner.h"

namespace merpsion {

// The whole command: the link run that copies both lists into the incoming
// directory, then applyReturnedLists.
Outcome reconcileReadMessages(AppState& state, Ui& ui, RcomRunner& runner);

// The link program's command lines: copy both lists from the palmtop's
// directory on pcDrive into the incoming directory.
std::vector<std::string> reconcileCommandLines(char pcDrive, const std::string& incomingDir);

// The part after the link run: reads both returned lists from the incoming
// directory, deletes them, and sets Read of every listed message in one
// transaction (all flags or none). Prints the progress lines, beeps four
// times when done; reports missing lists and store faults in a message box.
Outcome applyReturnedLists(AppState& state, Ui& ui);

// The value Read gets: unread only for "*" in a group without the all-read mark.
inline bool readValue(bool unreadMark, bool groupAllRead) {
  return !unreadMark || groupAllRead;
}

}  // namespace merpsion
