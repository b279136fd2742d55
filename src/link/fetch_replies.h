// "RCOM transfer of replies from Psion": brings the reply files to the
// incoming directory, deleting on the palmtop only what arrived whole.
#pragma once

#include <string>
#include <vector>

#include "app/outcome.h"
#include "link/rcom_runner.h"

namespace merpsion {

inline constexpr const char* kFetchCompleted = "File transfer from Psion to PC completed";
// The directory under the work directory that receives the replies first,
// and the listing of the replies on the palmtop.
inline constexpr const char* kReplyStagingDir = "repstage";
inline constexpr const char* kReplyListing = "repsize.txt";

// Moves the file at from to dir, under its own name when that is free, else
// under a fresh name that still matches rep*.rep; never replaces a file. A
// file of the same name and the same bytes is the same reply: from is
// dropped and that name returned.
// Returns the name it got, or "" with error set.
std::string moveReplyInto(const std::string& from, const std::string& dir, std::string& error);

Outcome fetchReplies(AppState& state, Ui& ui, RcomRunner& runner);

}  // namespace merpsion
