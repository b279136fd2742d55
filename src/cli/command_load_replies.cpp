// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "replies/load_replies.h"

namespace merpsion::cli {

// Needs no link to the palmtop, so loadReplies' outcome passes straight through.
Outcome loadRepliesStep(AppState& state, Ui& ui) {
  return loadReplies(state, ui);
}

}  // namespace merpsion::cli
