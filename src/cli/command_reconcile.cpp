// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "cli/commands.h"
#include "link/link.h"
#include "platform/process.h"
#include "reconcile/reconcile.h"

namespace merpsion::cli {

// Fetches the returned lists and sets the read flags; --yes answers "Please
// connect your Psion" with OK.
Outcome reconcileStep(AppState& state, Ui& ui) {
  const std::unique_ptr<Link> link = makeLink(state, platform::systemLauncher());
  const ReconcileResult result = reconcileWithCounts(state, ui, *link);
  if (result.changed)
    ui.printLine(std::to_string(result.changed->set) + " read marks set, " +
                 std::to_string(result.changed->cleared) + " cleared");
  return result.outcome;
}

}  // namespace merpsion::cli
