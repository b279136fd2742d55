// SPDX-License-Identifier: GPL-3.0-or-later
// What a confirmed setup does with the user's choices (the dialog itself is
// the windows' business).
#pragma once

#include <string>

#include "app/app_state.h"
#include "palmtop/models.h"
#include "platform/result.h"

namespace merpsion {

// A palmtop model of the table; nullptr for none.
using PsionModel = const palmtop::PalmtopModel*;

// The model that screenwidth and psion5flag name, if any.
PsionModel modelOf(const Settings& settings);

struct SetupChoice {
  std::string merrowText;          // the database directory as typed
  std::string rcomText;            // the link program directory as typed
  PsionModel model = nullptr;      // none: no option selected, model kept
  int driveflag = 1;               // 1-based entry, 0 when none selected
  LinkKind link = LinkKind::Rcom;  // how the palmtop is reached
  std::string mountText;           // where the palmtop is mounted, as typed
};

// Takes a confirmed setup: one trailing separator removed from both texts,
// the model's screenwidth and psion5flag, driveflag, the drive letter, and the
// settings file rewritten. A failure is a sentence saying why the settings
// file could not be written.
[[nodiscard]] platform::Status applySetup(AppState& state, const SetupChoice& choice);

}  // namespace merpsion
