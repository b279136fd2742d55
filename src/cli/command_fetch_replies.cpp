#include "cli/commands.h"
#include "link/fetch_replies.h"

namespace merpsion::cli {

int fetchRepliesCommand(AppState& state, CliUi& ui, Args args) {
  ui.setAssumeYes(takeFlag(args, "--yes"));
  requireNoMoreArgs(args);
  RcomRunner runner(platform::systemLauncher());
  return exitStatus(fetchReplies(state, ui, runner));
}

}  // namespace merpsion::cli
