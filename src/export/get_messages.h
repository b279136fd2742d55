// SPDX-License-Identifier: GPL-3.0-or-later
// "Get messages from Halvix database": the export run.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/newsgroup_selection.h"
#include "app/outcome.h"
#include "app/ui.h"
#include "export/gathering.h"
#include "platform/result.h"

namespace merpsion {

// Runs the whole export: the selection through ui, then the outgoing
// directory's new set of message files and lists. Done when the set is
// complete, Cancelled when the selection was cancelled (nothing changed),
// Problem when a fault stopped the run (shown in one message box; the
// outgoing directory is then left empty).
Outcome getMessages(AppState& state, Ui& ui);

// The subscribed groups from the second "INI Info" record (cursor opened on
// "INI Info"), as split by splitSubscribedGroups; a failure is the store's
// sentence (no second record, a store that cannot be read).
[[nodiscard]] platform::Result<std::vector<std::string>> loadGroupList(
    store::RecordCursor& iniCursor);

// "Mail" first when mail is ticked, then the selected groups in list order.
std::vector<ChosenTable> collectChosenTables(NewsgroupSelection& selection);

// Deletes every file in dir (subdirectories are left alone), yielding to ui
// after each one when given; a failure names the file and the reason, and
// the files after it stay.
[[nodiscard]] platform::Status emptyDirectory(const std::string& dir, Ui* ui = nullptr);

}  // namespace merpsion
