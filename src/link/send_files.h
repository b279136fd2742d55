// "RCOM transfer of files to Psion": replaces the export on the palmtop and
// checks the byte totals.
#pragma once

#include <string>

#include "link/rcom_runner.h"

namespace merpsion {

Outcome sendFilesToPsion(AppState& state, Ui& ui, RcomRunner& runner);

}  // namespace merpsion
