// "RCOM transfer of replies from Psion": brings the reply files to the
// incoming directory, deleting on the palmtop only what arrived whole.
#pragma once

#include "link/rcom_runner.h"

namespace merpsion {

Outcome fetchReplies(AppState& state, Ui& ui, RcomRunner& runner);

}  // namespace merpsion
