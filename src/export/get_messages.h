// "Get messages from Halvix database": the export run.
#pragma once

#include "shell/app_state.h"
#include "shell/ui.h"

namespace merpsion {

Outcome getMessages(AppState& state, Ui& ui);

}  // namespace merpsion
