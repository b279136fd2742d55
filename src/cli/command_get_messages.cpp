#include <algorithm>
#include <optional>
#include <set>

#include "cli/commands.h"
#include "export/get_messages.h"

namespace merpsion::cli {

namespace {

// Takes every "--group NAME" out of args.
std::vector<std::string> takeGroups(Args& args) {
  std::vector<std::string> groups;
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--group") {
      if (i + 1 >= args.size()) throw UsageError("--group needs a newsgroup name");
      groups.push_back(args[i + 1]);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  return groups;
}

}  // namespace

// The selection the dialog would give: with no option its first showing (the
// first subscribed group, both boxes ticked).
int getMessagesCommand(AppState& state, CliUi& ui, Args args) {
  const std::vector<std::string> groups = takeGroups(args);
  const bool allGroups = takeFlag(args, "--all-groups");
  const bool noMail = takeFlag(args, "--no-mail");
  const bool includeRead = takeFlag(args, "--include-read-news");
  requireNoMoreArgs(args);
  if (allGroups && !groups.empty()) throw UsageError("--all-groups and --group exclude each other");

  std::optional<std::string> problem;
  ui.setSelector([&](NewsgroupSelection& selection) {
    selection.transferMail = !noMail;
    selection.unreadNewsOnly = !includeRead;
    if (allGroups || !groups.empty()) {
      for (const auto& g : groups)
        if (std::find(selection.entries.begin(), selection.entries.end(), g) ==
            selection.entries.end()) {
          problem = "\"" + g + "\" is not a subscribed newsgroup of the store";
          return false;
        }
      const std::set<std::string> wanted(groups.begin(), groups.end());
      for (std::size_t i = 0; i < selection.entries.size(); ++i)
        selection.selected[i] = allGroups || wanted.count(selection.entries[i]) > 0;
    }
    if (std::find(selection.selected.begin(), selection.selected.end(), true) ==
        selection.selected.end()) {
      problem = "the store lists no subscribed newsgroup, and a selection needs one";
      return false;
    }
    return true;
  });
  const Outcome outcome = getMessages(state, ui);
  if (problem) throw UsageError(*problem);
  return exitStatus(outcome);
}

}  // namespace merpsion::cli
