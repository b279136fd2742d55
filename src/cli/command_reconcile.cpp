// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "cli/commands.h"
#include "link/rcom_runner.h"
#include "platform/process.h"
#include "reconcile/reconcile.h"

namespace merpsion::cli {

// Fetches the returned lists and sets the read flags; --yes answers "Please
// connect your Psion" with OK.
Outcome reconcileStep(AppState& state, Ui& ui) {
  RcomRunner runner(platform::systemLauncher());
  const ReconcileResult result = reconcileWithCounts(state, ui, runner);
  if (result.changed) {
    const ReadMarkCounts& c = *result.changed;
    std::string line =
        std::to_string(c.set) + " read marks set, " + std::to_string(c.cleared) + " cleared";
    if (c.notSet + c.notFound > 0)
      line += ", " + std::to_string(c.notSet + c.notFound) + " could not be set";
    ui.printLine(line);
  }
  return result.outcome;
}

}  // namespace merpsion::cli
