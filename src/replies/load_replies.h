// "Load replies into Halvix database": every reply file becomes one Outgoing
// record.
#pragma once

#include "shell/app_state.h"
#include "shell/ui.h"

namespace merpsion {

Outcome loadReplies(AppState& state, Ui& ui);

}  // namespace merpsion
