#include "cli/commands.h"
#include "link/send_files.h"

namespace merpsion::cli {

int sendCommand(AppState& state, CliUi& ui, Args args) {
  ui.setAssumeYes(takeFlag(args, "--yes"));
  requireNoMoreArgs(args);
  RcomRunner runner(platform::systemLauncher());
  return exitStatus(sendFilesToPsion(state, ui, runner));
}

}  // namespace merpsion::cli
