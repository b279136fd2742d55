// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "cli/commands.h"
#include "link/fetch_replies.h"

namespace merpsion::cli {

Outcome fetchRepliesStep(AppState& state, Ui& ui) {
  const std::unique_ptr<Link> link = makeLink(state, platform::systemLauncher());
  const FetchResult result = fetchRepliesWithCounts(state, ui, *link);
  if (result.linkRan)
    ui.printLine(std::to_string(result.fetched) + (result.fetched == 1 ? " reply" : " replies") +
                 " fetched");
  return result.outcome;
}

}  // namespace merpsion::cli
