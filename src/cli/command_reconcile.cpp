#include "cli/commands.h"
#include "link/rcom_runner.h"
#include "platform/process.h"
#include "reconcile/reconcile.h"

namespace merpsion::cli {

// reconcile [--yes]: fetches the returned lists and sets the read flags;
// --yes answers "Please connect your Psion" with OK.
int reconcileCommand(AppState& state, CliUi& ui, Args args) {
  ui.setAssumeYes(takeFlag(args, "--yes"));
  requireNoMoreArgs(args);
  RcomRunner runner(platform::systemLauncher());
  return exitStatus(reconcileReadMessages(state, ui, runner));
}

}  // namespace merpsion::cli
