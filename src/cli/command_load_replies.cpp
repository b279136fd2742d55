// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "cli/commands.h"
#include "replies/load_replies.h"

namespace merpsion::cli {

Outcome loadRepliesStep(AppState& state, Ui& ui) {
  const LoadResult result = loadRepliesWithCounts(state, ui);
  if (!result.ran) return result.outcome;
  std::string counts =
      std::to_string(result.loaded) + (result.loaded == 1 ? " reply" : " replies") + " loaded";
  if (!result.left.empty()) {
    counts += ", " + std::to_string(result.left.size()) + " left in frompsi (";
    for (std::size_t i = 0; i < result.left.size(); ++i) counts += (i ? ", " : "") + result.left[i];
    counts += ")";
  }
  ui.printLine(counts);
  return result.outcome;
}

}  // namespace merpsion::cli
