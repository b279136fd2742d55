// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "link/link.h"
#include "platform/process.h"
#include "reconcile/reconcile.h"

namespace merpsion::cli {

// Fetches the returned lists and sets the read flags; --yes answers "Please
// connect your Psion" with OK.
Outcome reconcileStep(AppState& state, Ui& ui) {
  const std::unique_ptr<Link> link = makeLink(state, platform::systemLauncher());
  return reconcileReadMessages(state, ui, *link);
}

}  // namespace merpsion::cli
