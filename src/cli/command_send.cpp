// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "link/send_files.h"

namespace merpsion::cli {

Outcome sendStep(AppState& state, Ui& ui) {
  RcomRunner runner(platform::systemLauncher());
  return sendFilesToPsion(state, ui, runner);
}

}  // namespace merpsion::cli
