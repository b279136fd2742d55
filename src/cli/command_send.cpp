// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "link/send_files.h"

namespace merpsion::cli {

// Makes a link that lives for this call only and returns the outcome of the sending.
Outcome sendStep(AppState& state, Ui& ui) {
  const std::unique_ptr<Link> link = makeLink(state, platform::systemLauncher());
  return sendFilesToPsion(state, ui, *link);
}

}  // namespace merpsion::cli
