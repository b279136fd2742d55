#include "cli/commands.h"
#include "replies/load_replies.h"

namespace merpsion::cli {

int loadRepliesCommand(AppState& state, CliUi& ui, Args args) {
  requireNoMoreArgs(args);
  return exitStatus(loadReplies(state, ui));
}

}  // namespace merpsion::cli
