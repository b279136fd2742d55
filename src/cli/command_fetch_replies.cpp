// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "link/fetch_replies.h"
#include "platform/process.h"

namespace merpsion::cli {

// Makes a link to the palmtop for this one run, lends it to fetchReplies and returns its outcome.
Outcome fetchRepliesStep(AppState& state, Ui& ui) {
  const std::unique_ptr<Link> link = makeLink(state, platform::systemLauncher());
  return fetchReplies(state, ui, *link);
}

}  // namespace merpsion::cli
