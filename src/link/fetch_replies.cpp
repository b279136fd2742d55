// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/fetch_replies.h"

#include "link/rcom_link.h"
#include "link/reply_journal.h"
#include "link/send_files.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

// The staged replies with their sizes and hashes; false when one cannot be
// read.
bool readStaged(const std::string& staging, std::vector<FetchedReply>& staged, Ui& ui) {
  for (auto& name : platform::listFiles(staging, "*", false)) {
    const auto bytes = platform::readFile(platform::joinPath(staging, name));
    if (!bytes) return false;
    staged.push_back({std::move(name), bytes->size(), contentHash(*bytes)});
    ui.yield();
  }
  return true;
}

// Writes the journal whole, its directory made first. Returns "" or why not.
std::string writeJournal(const ReplyJournal& journal, const std::string& dir,
                         const std::string& path) {
  if (const std::string reason = platform::makeDirectories(dir); !platform::isDirectory(dir))
    return "The directory " + dir + " could not be created: " + reason + ".";
  return journal.write(path);
}

// Brings every reply of the arrival directory into the incoming one: the
// journal gets them first (written and flushed), then each moves, never
// replacing a file. The arrival directory is removed once empty. Returns
// how many moved; false in ok (after a message box) when one could not.
std::size_t bringIn(const std::string& arrival, const std::string& incoming, ReplyJournal& journal,
                    const std::string& journalDir, const std::string& journalPath, Ui& ui,
                    const char* title, bool& ok) {
  ok = true;
  std::vector<std::string> names = platform::listFiles(arrival, "*", false);
  bool added = false;
  for (const auto& name : names) {
    const auto bytes = platform::readFile(platform::joinPath(arrival, name));
    if (!bytes) {
      ui.messageBox("The reply " + platform::joinPath(arrival, name) +
                        " could not be read: " + platform::lastErrorReason() +
                        ". It stays there; the next fetch brings it in.",
                    title, BoxIcon::Stop);
      ok = false;
      return 0;
    }
    FetchedReply reply{name, bytes->size(), contentHash(*bytes)};
    if (!journal.holds(reply)) {
      journal.add(std::move(reply));
      added = true;
    }
  }
  if (added) {
    if (const std::string error = writeJournal(journal, journalDir, journalPath); !error.empty()) {
      ui.messageBox(error + " No reply was fetched.", title, BoxIcon::Stop);
      ok = false;
      return 0;
    }
  }
  std::size_t moved = 0;
  for (const auto& name : names) {
    std::string error;
    // Its bytes reach the disk before its copy on the palmtop may go.
    if (error = platform::flushFile(platform::joinPath(arrival, name)); !error.empty()) {
      ui.messageBox(error + " It stays in " + arrival + "; the next fetch brings it in.", title,
                    BoxIcon::Stop);
      ok = false;
      continue;
    }
    if (moveReplyInto(platform::joinPath(arrival, name), incoming, error).empty()) {
      ui.messageBox(error + " It stays in " + arrival + "; the next fetch brings it in.", title,
                    BoxIcon::Stop);
      ok = false;
      continue;
    }
    ++moved;
    ui.progressAmount(moved, names.size());
    ui.yield();
  }
  // And so do their names in the incoming directory.
  if (moved > 0) {
    if (const std::string error = platform::flushDirectory(incoming); !error.empty()) {
      ui.messageBox(error + " Nothing is deleted on the palmtop.", title, BoxIcon::Stop);
      ok = false;
    }
  }
  if (ok) platform::removeEmptyDirectory(arrival);
  return moved;
}

}  // namespace

std::string moveReplyInto(const std::string& from, const std::string& dir, std::string& error) {
  const std::string name = platform::fileNameOf(from);
  // A fresh name keeps the start and the extension: rep0001.rep, rep0001-2.rep, ...
  std::string stem = name, extension;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = n == 1 ? name : stem + "-" + std::to_string(n) + extension;
    const std::string to = platform::joinPath(dir, candidate);
    switch (platform::moveNoReplace(from, to, "reply", error)) {
      case platform::MoveResult::Moved:
        return candidate;
      case platform::MoveResult::Failed:
        return "";
      case platform::MoveResult::Taken:
        // The same reply again (a move that was cut off left it in both
        // places): keep one, not a second to send.
        if (const auto here = platform::readFile(to), there = platform::readFile(from);
            here && there && *here == *there) {
          platform::removeFile(from);
          return candidate;
        }
        break;
    }
  }
  error = "The reply " + from + " found no free name in " + dir + ".";
  return "";
}

FetchResult fetchRepliesWithCounts(AppState& state, Ui& ui, Link& link) {
  const char* title = link.title();
  const std::string staging = platform::joinPath(state.workDir, kReplyStagingDir);
  const std::string arrival = platform::joinPath(state.workDir, kReplyArrivalDir);
  const std::string listing = platform::joinPath(state.workDir, rcomFetchListingName(0));
  const std::string journalDir = platform::joinPath(state.workDir, kReplyJournalDir);
  const std::string journalPath = platform::joinPath(journalDir, kReplyJournalName);
  const std::string commandFile = platform::joinPath(state.workDir, kCommandFileName);
  FetchResult result;

  std::string error;
  std::optional<ReplyJournal> journal = ReplyJournal::read(journalPath, error);
  if (!journal) {
    ui.messageBox(error + " No reply was fetched.", title, BoxIcon::Stop);
    return result;
  }

  // What a run that was cut off left: replies in the arrival directory were
  // whole and on their way in; the staging directory was not checked yet,
  // and the palmtop still holds all of it.
  if (platform::entryKind(arrival) != platform::EntryKind::None) {
    bool ok = true;
    if (platform::isDirectory(arrival))
      result.fetched =
          bringIn(arrival, state.incomingDir, *journal, journalDir, journalPath, ui, title, ok);
    else
      platform::removeFile(arrival);
    if (!ok) return result;
  }
  platform::removeTree(staging);
  if (platform::entryKind(staging) != platform::EntryKind::None) {
    ui.messageBox("The directory " + staging +
                      " left by an earlier fetch could not be removed; remove it and try again.",
                  title, BoxIcon::Stop);
    return result;
  }
  if (const std::string reason = platform::makeDirectories(staging);
      !platform::isDirectory(staging)) {
    ui.messageBox("The directory " + staging + " could not be created: " + reason + ".", title,
                  BoxIcon::Stop);
    return result;
  }
  platform::removeFile(listing);

  // Ends a run that moves nothing: the staging directory goes with whatever
  // the link program put there, and nothing is deleted on the palmtop.
  auto endWithoutReplies = [&](bool showProblem, const LinkRun& run = {}) {
    platform::removeTree(staging);
    platform::removeFile(listing);
    if (showProblem) {
      result.outcome = showLinkProblem(ui, link, run);
      if (result.outcome == Outcome::NotConnected) return result;
      result.outcome = Outcome::Problem;
      platform::removeFile(commandFile);
    }
    return result;
  };

  std::vector<PalmtopListing> listings;
  const LinkRun copied =
      link.fetchFiles(state, ui, {"rep*.rep"}, staging, listings, ConnectPrompt::Ask);
  result.linkRan = copied.ran() && copied.result != TransferResult::NotConnected;
  switch (copied.result) {
    case TransferResult::Completed:
      break;
    case TransferResult::LinkFailed:
    case TransferResult::NotConnected:
      return endWithoutReplies(true, copied);
    case TransferResult::Cancelled:
      result.outcome = Outcome::Cancelled;
      return endWithoutReplies(false);
    case TransferResult::NotFound:
    case TransferResult::Failed:
    case TransferResult::Busy:
      return endWithoutReplies(false);
  }

  // All or nothing: only when the palmtop's total is the staged one, and
  // where the link lists each file, each one's size.
  std::vector<FetchedReply> staged;
  const bool readable = readStaged(staging, staged, ui);
  std::uint64_t stagedTotal = 0;
  for (const auto& s : staged) stagedTotal += s.size;
  const PalmtopListing& palmtop = listings.at(0);
  bool whole = readable && palmtop.total && *palmtop.total == stagedTotal;
  if (whole && !palmtop.files.empty()) {
    whole = palmtop.files.size() == staged.size();
    for (const auto& file : palmtop.files) {
      bool found = false;
      for (const auto& s : staged) found = found || (s.name == file.name && s.size == file.size);
      whole = whole && found;
    }
  }
  if (!whole) {
    LinkRun cut = copied;
    cut.reason = readable ? "the replies that arrived do not add up to what the Psion lists"
                          : "a reply that arrived could not be read";
    return endWithoutReplies(true, cut);
  }

  // A reply the journal holds came in before (its deletion on the palmtop
  // failed or was cut off): its copy is dropped, and it is deleted below.
  // The journal forgets what the palmtop no longer lists.
  std::vector<std::string> listed;
  std::vector<std::string> toDelete;
  for (const auto& s : staged) {
    listed.push_back(s.name);
    if (journal->holds(s)) {
      ++result.fetchedBefore;
      if (!platform::removeFile(platform::joinPath(staging, s.name))) {
        ui.messageBox("The copy " + platform::joinPath(staging, s.name) +
                          " could not be removed: " + platform::lastErrorReason() +
                          ". No reply was fetched.",
                      title, BoxIcon::Stop);
        return endWithoutReplies(false);
      }
    }
    if (link.canDelete(s.name)) {
      toDelete.push_back(s.name);
    } else {
      result.leftOnPalmtop.push_back(s.name);
      ui.printProblem("The reply " + s.name + " stays on the palmtop: " + link.whyNotDeletable() +
                      ". Delete it there by hand; it is not fetched again.");
    }
  }
  const std::size_t journalled = journal->size();
  journal->keepOnly(listed);
  if (journal->size() != journalled) {
    if (error = writeJournal(*journal, journalDir, journalPath); !error.empty()) {
      ui.messageBox(error + " No reply was fetched.", title, BoxIcon::Stop);
      return endWithoutReplies(false);
    }
  }

  // The checked replies become the arrival directory in one step: from here
  // on a run that is cut off is finished by the next one.
  if (const std::string reason = platform::moveReplacing(staging, arrival); !reason.empty()) {
    ui.messageBox("The directory " + staging + " could not be renamed to " + arrival + ": " +
                      reason + ". No reply was fetched.",
                  title, BoxIcon::Stop);
    return endWithoutReplies(false);
  }
  bool allMoved = true;
  result.fetched +=
      bringIn(arrival, state.incomingDir, *journal, journalDir, journalPath, ui, title, allMoved);

  LinkRun removal{TransferResult::Completed, ""};
  if (allMoved && !toDelete.empty()) {
    removal = link.deleteFiles(state, ui, toDelete, ConnectPrompt::AlreadyConnected);
    // The copies are gone from the palmtop: a later reply of the same name
    // and bytes is a new one.
    if (removal.completed()) {
      const std::size_t before = journal->size();
      journal->forget(toDelete);
      if (journal->size() != before) {
        if (error = writeJournal(*journal, journalDir, journalPath); !error.empty())
          ui.printProblem(error + " A new reply equal to one fetched now may be taken as fetched.");
      }
    }
  }

  if (!allMoved) {
    ui.messageBox(kTransferProblem, title, BoxIcon::Information);
    result.outcome = Outcome::Problem;
  } else if (!removal.completed()) {
    result.outcome = removal.ran() ? showLinkProblem(ui, link, removal) : Outcome::Problem;
  } else {
    ui.messageBox(kFetchCompleted, title, BoxIcon::Information);
    result.outcome = Outcome::Done;
  }
  platform::removeFile(commandFile);
  return result;
}

namespace {

std::string fetchedLine(std::size_t fetched) {
  return std::to_string(fetched) + (fetched == 1 ? " reply" : " replies") + " fetched";
}

}  // namespace

Outcome fetchReplies(AppState& state, Ui& ui, Link& link) {
  ui.clearProgress();
  ui.printLine("   Fetching the replies from the palmtop...");
  const FetchResult result = fetchRepliesWithCounts(state, ui, link);
  if (result.linkRan) ui.printLine(fetchedLine(result.fetched));
  return result.outcome;
}

}  // namespace merpsion
