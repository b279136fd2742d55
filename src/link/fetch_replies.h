// SPDX-License-Identifier: GPL-3.0-or-later
// "RCOM transfer of replies from Psion": brings the reply files to the
// incoming directory, all or nothing, and deletes on the palmtop only what
// arrived whole; a reply is never brought in twice.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "link/link.h"

namespace merpsion {

inline constexpr const char* kFetchCompleted = "File transfer from Psion to PC completed";
// The directory under the work directory that receives the replies first
// (unchecked), and the listing of the replies on the palmtop.
inline constexpr const char* kReplyStagingDir = "repstage";
inline constexpr const char* kReplyListing = "repsize.txt";
// The directory under the work directory that holds checked replies on their
// way into the incoming directory.
inline constexpr const char* kReplyArrivalDir = "repin";

// Moves the file at from to dir, under its own name when that is free, else
// under a fresh name that still matches rep*.rep; never replaces a file. A
// file of the same name and the same bytes is the same reply: from is
// dropped and that name returned.
// Gives the name it got; a failure is a sentence naming the reply and the
// reason.
[[nodiscard]] platform::Result<std::string> moveReplyInto(const std::string& from,
                                                          const std::string& dir);

struct FetchResult {
  Outcome outcome = Outcome::Problem;
  // True once the link program ran its copy.
  bool linkRan = false;
  // The replies this run brought into the incoming directory.
  std::size_t fetched = 0;
  // Replies the palmtop still listed that an earlier fetch had brought in
  // already: not brought in again, deleted on the palmtop.
  std::size_t fetchedBefore = 0;
  // Replies left on the palmtop because their names cannot be written into
  // a command file; the user deletes them there.
  std::vector<std::string> leftOnPalmtop;
};

// How the journal, the two directories and the two link runs keep a reply
// from being lost or stored twice:
// 1. Replies in the arrival directory (a run that was cut off had checked
//    them) are added to the journal and brought in; the staging directory
//    is emptied.
// 2. The link copies every rep*.rep into the staging directory and lists
//    the palmtop's replies. Unless the byte totals (and, where the link lists
//    them, each reply's size) agree, the staging directory is emptied and
//    nothing else happens.
// 3. A staged reply the journal holds came in before: its copy is dropped,
//    and it is deleted on the palmtop in step 5. The journal forgets the
//    replies the palmtop no longer lists.
// 4. The staging directory is renamed to the arrival directory; its replies
//    are added to the journal (written and flushed), then each moves into
//    the incoming directory, never replacing a file.
// 5. Every reply in the incoming directory and the directory itself are
//    flushed to the disk; then a second link run deletes on the palmtop
//    every fetched reply whose name the link can delete; its failure is a
//    problem. Once it succeeded the journal forgets the deleted replies, so
//    that a new reply with the same name and bytes is fetched.
FetchResult fetchRepliesWithCounts(AppState& state, Ui& ui, Link& link);
Outcome fetchReplies(AppState& state, Ui& ui, Link& link);

}  // namespace merpsion
