// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/outgoing_set.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

// A directory gets this name only by the rename of a finished part set, so finding it means that a
// complete new set is ready to go in.
std::string wholeSetDirectory(const std::string& outgoingDir) {
  return outgoingDir + "-whole";
}
std::string oldSetDirectory(const std::string& outgoingDir) {
  return outgoingDir + "-old";
}

// A directory that cannot be read counts as holding files: nothing is
// renamed onto it (settleOutgoingSet tells why first).
bool holdsFiles(const std::string& dir) {
  if (!platform::isDirectory(dir)) return false;
  const platform::Result<std::vector<std::string>> names = platform::listFiles(dir, "*", false);
  return !names || !names->empty();
}

platform::Status failure(const std::string& dir, const std::string& reason) {
  return platform::failure("The directory " + dir + " could not be replaced: " + reason + ".");
}

// The directory that holds path's last name ("." when it has no separator).
std::string parentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !platform::isSeparator(path[end - 1])) --end;
  return end == 0 ? std::string(".") : path.substr(0, end);
}

// A directory the outgoing one can be renamed onto: missing or empty.
bool vacant(const std::string& dir) {
  return !platform::isDirectory(dir) || platform::removeEmptyDirectory(dir) || !holdsFiles(dir);
}

}  // namespace

std::string partSetDirectory(const std::string& outgoingDir) {
  return outgoingDir + "-part";
}

platform::Status installOutgoingSet(const std::string& partDir, const std::string& outgoingDir,
                                    bool exchange, const SetFlusher& flush) {
  // The new set's files and names reach the disk before any name of the old
  // set changes; after each rename the names of their directory do.
  if (platform::Status flushed = flush.files(partDir); !flushed)
    return failure(outgoingDir, flushed.reason());
  const std::string parent = parentOf(outgoingDir);
  // A rename whose names did not reach the disk may be undone by a power
  // cut: the set is in place, but the run does not count as done. The first
  // such failure is told once the set stands.
  platform::Status namesFlushed;
  const auto flushNames = [&] {
    if (platform::Status flushed = flush.names(parent); !flushed && namesFlushed)
      namesFlushed = std::move(flushed);
  };
  if (exchange && platform::isDirectory(outgoingDir)) {
    const platform::Result<platform::ExchangeResult> exchanged =
        platform::exchangeDirectories(partDir, outgoingDir);
    if (!exchanged) return failure(outgoingDir, exchanged.reason());
    if (*exchanged == platform::ExchangeResult::Exchanged) {
      flushNames();
      flush.removeOld(partDir);  // the old set
      return namesFlushed;
    }
  }
  const std::string whole = wholeSetDirectory(outgoingDir);
  const std::string old = oldSetDirectory(outgoingDir);
  platform::removeTree(whole);
  platform::removeTree(old);
  if (platform::Status renamed = platform::renameDirectory(partDir, whole); !renamed)
    return failure(outgoingDir, renamed.reason());
  flushNames();
  // From here on a killed run is finished by settleOutgoingSet.
  if (platform::isDirectory(outgoingDir)) {
    if (platform::Status renamed = platform::renameDirectory(outgoingDir, old); !renamed) {
      platform::removeTree(whole);
      return failure(outgoingDir, renamed.reason());
    }
  }
  if (platform::Status renamed = platform::renameDirectory(whole, outgoingDir); !renamed) {
    // The old set goes back under its name; where even that fails, the next
    // operation's settleOutgoingSet puts it back, and the reason to tell is
    // why the new set did not go in.
    (void)platform::renameDirectory(old, outgoingDir);
    platform::removeTree(whole);
    return failure(outgoingDir, renamed.reason());
  }
  flushNames();
  flush.removeOld(old);
  return namesFlushed;
}

platform::Status withdrawOutgoingSet(const std::string& outgoingDir) {
  if (outgoingDir.empty()) return {};  // no directory, no set
  const std::string old = oldSetDirectory(outgoingDir);
  platform::removeTree(old);
  if (platform::isDirectory(outgoingDir)) {
    if (platform::Status renamed = platform::renameDirectory(outgoingDir, old); !renamed)
      return failure(outgoingDir, renamed.reason());
  }
  const platform::Status made = platform::makeDirectory(outgoingDir);
  platform::removeTree(old);
  return made ? made : failure(outgoingDir, made.reason());
}

platform::Status settleOutgoingSet(const std::string& outgoingDir) {
  // An empty name is no directory: nothing to settle, and the names beside
  // it would be taken in the current directory.
  if (outgoingDir.empty()) return {};
  platform::removeTree(partSetDirectory(outgoingDir));
  const std::string whole = wholeSetDirectory(outgoingDir);
  const std::string old = oldSetDirectory(outgoingDir);
  // The last step that failed; it is told only when the set is left
  // unsettled (a rename of a set that is not there fails on the way too).
  platform::Status last;
  const auto step = [&last](platform::Status status) {
    const bool ok = status.ok();
    if (!ok) last = std::move(status);
    return ok;
  };
  // An outgoing directory that cannot be read may hold the set in use:
  // nothing is moved while a set waits beside it.
  if (platform::isDirectory(outgoingDir) &&
      (platform::isDirectory(whole) || platform::isDirectory(old)))
    if (const auto names = platform::listFiles(outgoingDir, "*", false); !names)
      return failure(outgoingDir, names.reason());
  // Start-up may have made an empty outgoing directory where the renames
  // left none.
  if (platform::isDirectory(whole)) {
    if (holdsFiles(outgoingDir)) {
      // Killed before the old set was moved aside: carry the swap on.
      platform::removeTree(old);
      if (step(platform::renameDirectory(outgoingDir, old)) && vacant(outgoingDir))
        step(platform::renameDirectory(whole, outgoingDir));
    } else if (vacant(outgoingDir)) {
      step(platform::renameDirectory(whole, outgoingDir));
    }
  } else if (platform::isDirectory(old) && !holdsFiles(outgoingDir) && vacant(outgoingDir)) {
    step(platform::renameDirectory(old, outgoingDir));  // killed before the new set went in
  }
  if (!platform::isDirectory(outgoingDir)) {
    // The renames failed: put back whichever whole set there is.
    if (!step(platform::renameDirectory(whole, outgoingDir)))
      step(platform::renameDirectory(old, outgoingDir));
    step(platform::makeDirectory(outgoingDir));
  }
  const bool settled = platform::isDirectory(outgoingDir) && !platform::isDirectory(whole);
  if (!platform::isDirectory(whole)) platform::removeTree(old);
  if (settled || last) return {};
  return failure(outgoingDir, last.reason());
}

platform::Result<OutgoingSet> outgoingSetState(const std::string& outgoingDir) {
  // An empty name is no directory (listed, it would be the current one's or,
  // on Windows, the drive's root).
  if (outgoingDir.empty()) return OutgoingSet::Empty;
  const platform::Result<std::vector<std::string>> files =
      platform::listFiles(outgoingDir, "*", false);
  if (!files)
    return platform::failure("The directory " + outgoingDir +
                             " could not be read: " + files.reason() + ".");
  if (files->empty()) return OutgoingSet::Empty;
  for (const char* list : {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst"})
    if (!platform::isRegularFile(platform::joinPath(outgoingDir, list)))
      return OutgoingSet::NotWhole;
  const auto groupIndex = platform::readFile(platform::joinPath(outgoingDir, "grouplst.lst"));
  if (!groupIndex) return OutgoingSet::NotWhole;
  std::size_t groups = 0;
  for (const char c : *groupIndex) groups += c == '\n';
  if (!groupIndex->empty() && groupIndex->back() != '\n') ++groups;
  for (std::size_t g = 1; g <= groups; ++g) {
    char name[16];
    std::snprintf(name, sizeof name, "msg%05zu.msg", g);
    if (!platform::isRegularFile(platform::joinPath(outgoingDir, name)))
      return OutgoingSet::NotWhole;
  }
  return OutgoingSet::Whole;
}

}  // namespace merpsion
