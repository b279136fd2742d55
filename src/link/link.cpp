// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/link.h"

#include "link/mount_link.h"
#include "link/rcom_link.h"
#include "platform/text.h"

namespace merpsion {

// Picks the link the settings ask for, RCOM for every kind but Mount, and turns a run that went
// wrong into a progress line, a box and an Outcome.
std::unique_ptr<Link> makeLink(const AppState& state, platform::ProcessLauncher& launcher) {
  if (state.settings.link == LinkKind::Mount) return std::make_unique<MountLink>();
  return std::make_unique<RcomLink>(launcher);
}

std::string linkProblemText(const LinkRun& run) {
  if (run.result == TransferResult::NotConnected) return run.reason;
  std::string text = "There may have been a problem during file transfer";
  if (!run.reason.empty()) text += ": " + run.reason;
  return text;
}

Outcome showLinkProblem(Ui& ui, const Link& link, const LinkRun& run) {
  if (!run.reason.empty()) {
    std::string line = run.reason;
    // back() and line[0] need a text that is not empty, which the check above ensures.
    if (line.back() != '.') line += '.';  // a reason given as a whole sentence keeps its own stop
    line[0] = platform::asciiUpper(line[0]);
    ui.printProblem(line);
  }
  ui.messageBox(
      linkProblemText(run), link.title(),
      run.result == TransferResult::NotConnected ? BoxIcon::Exclamation : BoxIcon::Information);
  return run.result == TransferResult::NotConnected ? Outcome::NotConnected : Outcome::Problem;
}

// Zero stands for no limit: a setting of 0 or -5 gives 0 seconds, and the mount link checks the
// time only when the limit is above 0.
std::chrono::seconds linkTimeLimit(const Settings& settings) {
  return std::chrono::seconds(settings.linktimeout > 0 ? settings.linktimeout : 0);
}

}  // namespace merpsion
