// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/outgoing_set.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

std::string wholeSetDirectory(const std::string& outgoingDir) {
  return outgoingDir + "-whole";
}
std::string oldSetDirectory(const std::string& outgoingDir) {
  return outgoingDir + "-old";
}

bool holdsFiles(const std::string& dir) {
  return platform::isDirectory(dir) && !platform::listFiles(dir, "*", false).empty();
}

std::string failure(const std::string& dir, const std::string& reason) {
  return "The directory " + dir + " could not be replaced: " + reason + ".";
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

std::string installOutgoingSet(const std::string& partDir, const std::string& outgoingDir,
                               bool exchange, const SetFlusher& flush) {
  // The new set's files and names reach the disk before any name of the old
  // set changes; after each rename the names of their directory do.
  if (std::string reason = flush.files(partDir); !reason.empty())
    return failure(outgoingDir, reason);
  const std::string parent = parentOf(outgoingDir);
  if (exchange && platform::isDirectory(outgoingDir)) {
    std::string reason;
    switch (platform::exchangeDirectories(partDir, outgoingDir, reason)) {
      case platform::ExchangeResult::Exchanged:
        flush.names(parent);
        flush.removeOld(partDir);  // the old set
        return {};
      case platform::ExchangeResult::Failed:
        return failure(outgoingDir, reason);
      case platform::ExchangeResult::Unsupported:
        break;
    }
  }
  const std::string whole = wholeSetDirectory(outgoingDir);
  const std::string old = oldSetDirectory(outgoingDir);
  platform::removeTree(whole);
  platform::removeTree(old);
  if (std::string reason = platform::renameDirectory(partDir, whole); !reason.empty())
    return failure(outgoingDir, reason);
  flush.names(parent);
  // From here on a killed run is finished by settleOutgoingSet.
  if (platform::isDirectory(outgoingDir)) {
    if (std::string reason = platform::renameDirectory(outgoingDir, old); !reason.empty()) {
      platform::removeTree(whole);
      return failure(outgoingDir, reason);
    }
  }
  if (std::string reason = platform::renameDirectory(whole, outgoingDir); !reason.empty()) {
    platform::renameDirectory(old, outgoingDir);
    platform::removeTree(whole);
    return failure(outgoingDir, reason);
  }
  flush.names(parent);
  flush.removeOld(old);
  return {};
}

std::string withdrawOutgoingSet(const std::string& outgoingDir) {
  const std::string old = oldSetDirectory(outgoingDir);
  platform::removeTree(old);
  if (platform::isDirectory(outgoingDir)) {
    if (std::string reason = platform::renameDirectory(outgoingDir, old); !reason.empty())
      return failure(outgoingDir, reason);
  }
  const std::string reason = platform::makeDirectory(outgoingDir);
  platform::removeTree(old);
  return reason.empty() ? std::string() : failure(outgoingDir, reason);
}

void settleOutgoingSet(const std::string& outgoingDir) {
  platform::removeTree(partSetDirectory(outgoingDir));
  const std::string whole = wholeSetDirectory(outgoingDir);
  const std::string old = oldSetDirectory(outgoingDir);
  // Start-up may have made an empty outgoing directory where the renames
  // left none.
  if (platform::isDirectory(whole)) {
    if (holdsFiles(outgoingDir)) {
      // Killed before the old set was moved aside: carry the swap on.
      platform::removeTree(old);
      if (platform::renameDirectory(outgoingDir, old).empty() && vacant(outgoingDir))
        platform::renameDirectory(whole, outgoingDir);
    } else if (vacant(outgoingDir)) {
      platform::renameDirectory(whole, outgoingDir);
    }
  } else if (platform::isDirectory(old) && !holdsFiles(outgoingDir) && vacant(outgoingDir)) {
    platform::renameDirectory(old, outgoingDir);  // killed before the new set went in
  }
  if (!platform::isDirectory(outgoingDir)) {
    // The renames failed: put back whichever whole set there is.
    if (!platform::renameDirectory(whole, outgoingDir).empty())
      platform::renameDirectory(old, outgoingDir);
    platform::makeDirectory(outgoingDir);
  }
  if (!platform::isDirectory(whole)) platform::removeTree(old);
}

OutgoingSet outgoingSetState(const std::string& outgoingDir) {
  const std::vector<std::string> files = platform::listFiles(outgoingDir, "*", false);
  if (files.empty()) return OutgoingSet::Empty;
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
