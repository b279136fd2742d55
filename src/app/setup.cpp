// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/setup.h"

#include "platform/paths.h"

namespace merpsion {

std::optional<PsionModel> modelOf(const Settings& s) {
  if (s.screenwidth == 80 && s.psion5flag == 0) return PsionModel::Series3;
  if (s.screenwidth == 40 && s.psion5flag == 0) return PsionModel::Siena;
  if (s.screenwidth == 80 && s.psion5flag == 1) return PsionModel::Series5;
  return std::nullopt;
}

const std::vector<std::string>& driveEntries(PsionModel model) {
  static const std::vector<std::string> series3 = {"Internal drive M", "SSD drive A",
                                                   "SSD drive B"};
  static const std::vector<std::string> siena = {"Internal drive M", "SSD drive A"};
  static const std::vector<std::string> series5 = {"Internal drive C", "Compact flash drive D"};
  switch (model) {
    case PsionModel::Siena:
      return siena;
    case PsionModel::Series5:
      return series5;
    case PsionModel::Series3:
      break;
  }
  return series3;
}

std::string applySetup(AppState& state, const SetupChoice& choice) {
  Settings& s = state.settings;
  s.merrowdir = platform::removeTrailingSeparator(choice.merrowText);
  s.rcomdir = platform::removeTrailingSeparator(choice.rcomText);
  s.link = choice.link;
  s.mountdir = platform::removeTrailingSeparator(choice.mountText);
  if (choice.model) {
    switch (*choice.model) {
      case PsionModel::Series3:
        s.screenwidth = 80, s.psion5flag = 0;
        break;
      case PsionModel::Siena:
        s.screenwidth = 40, s.psion5flag = 0;
        break;
      case PsionModel::Series5:
        s.screenwidth = 80, s.psion5flag = 1;
        break;
    }
  }
  s.driveflag = choice.driveflag;
  mapPsionDrive(s);
  return writeSettings(state.settingsFile, s);
}

}  // namespace merpsion
