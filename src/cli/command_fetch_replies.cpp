// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "link/fetch_replies.h"

namespace merpsion::cli {

Outcome fetchRepliesStep(AppState& state, Ui& ui) {
  RcomRunner runner(platform::systemLauncher());
  return fetchReplies(state, ui, runner);
}

}  // namespace merpsion::cli
