// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <optional>
#include <set>

#include "app/last_selection.h"
#include "cli/commands.h"
#include "export/get_messages.h"

namespace merpsion::cli {

namespace {

// Runs the message export with a selection taken from the options or the last run instead of a
// dialog. A callback placed in the front end fills in the selection when asked; if it refuses, it
// leaves its reason in a local variable, which is shown after the export returns and makes the
// outcome a problem.
constexpr std::string_view kTitle = "Get messages";

}  // namespace

// The selection the dialog would give: with no option its first showing (the
// first subscribed group, both boxes ticked), or for sync the last run's.
Outcome getMessagesStep(AppState& state, CliUi& front, Ui& ui, const SelectionOptions& options,
                        bool lastSelectionFirst) {
  std::optional<std::string> problem;
  bool listGroups = false;
  std::optional<LastSelection> kept;
  // Options on the command line replace the remembered selection as a whole; the two are not
  // mixed. A failed load is told, and the run goes on as if nothing had been kept.
  if (lastSelectionFirst && !options.given()) {
    platform::Result<std::optional<LastSelection>> loaded = loadLastSelection(state.programDir);
    if (loaded)
      kept = std::move(*loaded);
    else
      ui.printProblem("   " + loaded.reason());
  }
  front.setSelector([&](NewsgroupSelection& selection) {
    if (selection.entries.empty()) {
      problem =
          "The store lists no subscribed newsgroup, and a run needs one. Subscribe to a "
          "newsgroup in the offline reader first.";
      return false;
    }
    std::set<std::string> wanted(options.groups.begin(), options.groups.end());
    if (kept) {
      selection.transferMail = kept->transferMail;
      selection.unreadNewsOnly = kept->unreadNewsOnly;
      for (const auto& g : kept->groups) {
        if (std::find(selection.entries.begin(), selection.entries.end(), g) ==
            selection.entries.end())
          ui.printProblem("   \"" + g + "\" of the last run is no longer subscribed; left out");
        else
          wanted.insert(g);
      }
      // Lost groups are only left out while another remains: of A and B with B gone, A is taken.
      if (wanted.empty()) {
        problem =
            "None of the newsgroups of the last run is subscribed now; name them with "
            "--group NAME.";
        listGroups = true;
        return false;
      }
    } else {
      selection.transferMail = !options.noMail;
      selection.unreadNewsOnly = !options.includeReadNews;
      for (const auto& g : options.groups)
        if (std::find(selection.entries.begin(), selection.entries.end(), g) ==
            selection.entries.end()) {
          problem = "\"" + g + "\" is not a subscribed newsgroup of the store.";
          listGroups = true;
          return false;
        }
    }
    // With no group named, the entry the caller selected beforehand stays selected.
    if (options.allGroups || !wanted.empty())
      for (std::size_t i = 0; i < selection.entries.size(); ++i)
        selection.selected[i] = options.allGroups || wanted.count(selection.entries[i]) > 0;
    return true;
  });
  const Outcome outcome = getMessages(state, ui);
  // The callback refers to this call's local variables, so it must not stay behind in the front
  // end.
  front.setSelector({});
  if (!problem) return outcome;
  ui.messageBox(*problem, kTitle, BoxIcon::Stop);
  if (listGroups) printGroupList(state, ui, kTitle);
  return Outcome::Problem;
}

}  // namespace merpsion::cli
