// "Reconcile read messages": sets the store's read flags from the lists the
// palmtop changed.
#pragma once

#include "link/rcom_runner.h"

namespace merpsion {

Outcome reconcileReadMessages(AppState& state, Ui& ui, RcomRunner& runner);

}  // namespace merpsion
