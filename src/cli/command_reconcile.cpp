// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "link/rcom_runner.h"
#include "platform/process.h"
#include "reconcile/reconcile.h"

namespace merpsion::cli {

// Fetches the returned lists and sets the read flags; --yes answers "Please
// connect your Psion" with OK.
Outcome reconcileStep(AppState& state, Ui& ui) {
  RcomRunner runner(platform::systemLauncher());
  return reconcileReadMessages(state, ui, runner);
}

}  // namespace merpsion::cli
