// SPDX-License-Identifier: GPL-3.0-or-later
// How an operation ended, for callers that need to know (the command-line
// twin's exit status); the windows only show what the operation showed.
#pragma once

#include <string_view>

namespace merpsion {

// NotConnected: the link said the palmtop is not connected; nothing was
// exchanged.
enum class Outcome { Done, Problem, Cancelled, NotConnected };

// How an outcome is said in the log and on the command line: "done",
// "cancelled", "the palmtop is not connected", "ended with a problem".
constexpr std::string_view outcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return "done";
    case Outcome::Cancelled:
      return "cancelled";
    case Outcome::NotConnected:
      return "the palmtop is not connected";
    case Outcome::Problem:
      break;
  }
  return "ended with a problem";
}

}  // namespace merpsion
