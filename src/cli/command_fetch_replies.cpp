#include <string>

#include "cli/commands.h"
#include "link/fetch_replies.h"

namespace merpsion::cli {

int fetchRepliesCommand(AppState& state, CliUi& ui, Args args) {
  ui.setAssumeYes(takeFlag(args, "--yes"));
  requireNoMoreArgs(args);
  RcomRunner runner(platform::systemLauncher());
  const FetchResult result = fetchRepliesWithCounts(state, ui, runner);
  if (result.linkRan)
    ui.printLine(std::to_string(result.fetched) + (result.fetched == 1 ? " reply" : " replies") +
                 " fetched");
  return exitStatus(result.outcome);
}

}  // namespace merpsion::cli
