/*
 * Small helpers that the commands share for taking flags out of their arguments and for turning an
 * outcome into an exit status.
 */
#include <algorithm>

#include "cli/commands.h"

namespace merpsion::cli {

bool takeFlag(Args& args, const std::string& flag) {
  const auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end()) return false;
  // Removes the first match only; a repeated flag stays in args.
  args.erase(it);
  return true;
}

void requireNoMoreArgs(const Args& args) {
  if (!args.empty()) throw UsageError("unexpected argument \"" + args.front() + "\"");
}

int exitStatus(Outcome outcome) {
  return outcome == Outcome::Done ? 0 : 1;
}

}  // namespace merpsion::cli
