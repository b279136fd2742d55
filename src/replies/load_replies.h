// SPDX-License-Identifier: GPL-3.0-or-later
// "Load replies into Halvix database": every reply file rep*.rep of the
// incoming directory becomes one Outgoing record, and its file is deleted once
// the record is committed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/outcome.h"
#include "app/ui.h"

namespace merpsion {

struct LoadResult {
  // Done when every reply file was stored; Problem when one was left.
  Outcome outcome = Outcome::Problem;
  // True once the run got to the reply files (the store opened, the sender
  // identity usable).
  bool ran = false;
  // Replies stored by this run (those settled from an interrupted run
  // included).
  std::size_t loaded = 0;
  // Reply files left in the incoming directory, by name.
  std::vector<std::string> left;
};

LoadResult loadRepliesWithCounts(AppState& state, Ui& ui);
// The command as both front ends run it: the load, then its count line
// ("2 replies loaded", and the files left in frompsi by name).
Outcome loadReplies(AppState& state, Ui& ui);
std::string loadedLine(const LoadResult& result);

// The name a reply file has while its record is being saved:
// "<reply name>.<Message-ID key>.loading", the key as
// MessageIdSequence::lastKey gives it ("20250303090507" or
// "20250303090507-2").
std::string loadingName(std::string_view replyName, std::string_view key);

// A "being loaded" name taken apart; nullopt for any other name.
struct LoadingName {
  std::string replyName;
  std::string key;
};
std::optional<LoadingName> parseLoadingName(std::string_view name);

}  // namespace merpsion
