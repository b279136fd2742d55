// SPDX-License-Identifier: GPL-3.0-or-later
// How an operation ended, for callers that need to know (the command-line
// twin's exit status); the windows only show what the operation showed.
#pragma once

namespace merpsion {

// NotConnected: the link said the palmtop is not connected; nothing was
// exchanged.
enum class Outcome { Done, Problem, Cancelled, NotConnected };

}  // namespace merpsion
