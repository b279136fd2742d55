// SPDX-License-Identifier: GPL-3.0-or-later
// The outgoing set (the message files and lists an export leaves in the
// outgoing directory) as one thing: it goes in whole, in one step, and a set
// that is not whole is never found under the outgoing directory's name.
//
// An export writes its set into OUT-part beside the outgoing directory OUT.
// Where the system can swap two names in one step, OUT-part and OUT are
// swapped and OUT-part (the old set now) is removed. Elsewhere the whole set
// is first renamed OUT-whole, OUT is renamed OUT-old, OUT-whole becomes OUT
// and OUT-old is removed; a run killed between those renames is finished by
// settleOutgoingSet, which every operation on the set calls first.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

namespace merpsion {

// Where an export writes its new set.
std::string partSetDirectory(const std::string& outgoingDir);

// How the set reaches the disk: its files and directory before the swap,
// the names of the directory above after each rename; and how the old set
// goes once the new one is in its place (a window has it done while it
// keeps answering). Tests put their own in to see the order.
struct SetFlusher {
  std::function<platform::Status(const std::string& dir)> files = platform::flushDirectoryAndFiles;
  std::function<platform::Status(const std::string& dir)> names = platform::flushDirectory;
  std::function<void(const std::string& dir)> removeOld = platform::removeTree;
};

// Puts the whole set in partDir under the name outgoingDir; the set that was
// there is removed. The set's files and directory are flushed first; a
// flush that fails changes nothing. exchange false takes the way of the
// systems without an atomic exchange (for tests). A failure is a sentence
// naming the directory and the reason; outgoingDir then still holds the old
// set, except when only the flush of the names after a rename failed: the
// new set then stands, and the failure (the flush's sentence) says that a
// power cut may undo it.
[[nodiscard]] platform::Status installOutgoingSet(const std::string& partDir,
                                                  const std::string& outgoingDir,
                                                  bool exchange = true,
                                                  const SetFlusher& flush = {});

// Takes the set out of outgoingDir in one step, leaving it empty (an export
// that failed). A failure is a sentence naming the directory and the reason.
[[nodiscard]] platform::Status withdrawOutgoingSet(const std::string& outgoingDir);

// Finishes an installation that a killed run left between its renames, and
// removes a part set and an old set left beside outgoingDir. A failure (a
// sentence naming the directory and the reason) says that outgoingDir is
// missing or a set still waits beside it.
[[nodiscard]] platform::Status settleOutgoingSet(const std::string& outgoingDir);

enum class OutgoingSet { Whole, Empty, NotWhole };

// What outgoingDir holds: Empty when it has no file; Whole when it holds the
// four lists and, for each line of the group index, its message file
// (msg00001.msg up); NotWhole otherwise. A failure (a sentence naming the
// directory and the system's reason) when it cannot be read.
[[nodiscard]] platform::Result<OutgoingSet> outgoingSetState(const std::string& outgoingDir);

}  // namespace merpsion
