// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/setup.h"

#include "platform/paths.h"

namespace merpsion {

// Puts a confirmed setup into the state's settings and saves them, while modelOf finds the model
// again from the saved pair of numbers. A failed write leaves the new settings in memory.
PsionModel modelOf(const Settings& s) {
  return palmtop::modelWithFlags(s.screenwidth, s.psion5flag);
}

platform::Status applySetup(AppState& state, const SetupChoice& choice) {
  Settings& s = state.settings;
  s.merrowdir = platform::removeTrailingSeparator(choice.merrowText);
  s.rcomdir = platform::removeTrailingSeparator(choice.rcomText);
  s.link = choice.link;
  s.mountdir = platform::removeTrailingSeparator(choice.mountText);
  if (choice.model) {
    s.screenwidth = choice.model->screenwidth;
    s.psion5flag = choice.model->psion5flag;
  }
  s.driveflag = choice.driveflag;
  // Must follow the three numbers it reads.
  mapPsionDrive(s);
  return writeSettings(state.settingsFile, s);
}

}  // namespace merpsion
