// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/fetch_replies.h"

#include "link/rcom_link.h"
#include "link/reply_journal.h"
#include "link/send_files.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

// The staged replies with their sizes and hashes; a failure naming the
// reply and the system's reason when one cannot be read.
platform::Result<std::vector<FetchedReply>> readStaged(const std::string& staging, Ui& ui) {
  std::vector<FetchedReply> staged;
  platform::Result<std::vector<std::string>> names = platform::listFiles(staging, "*", false);
  if (!names)
    return platform::failure("The directory " + staging + " could not be read: " + names.reason() +
                             ".");
  for (auto& name : *names) {
    const std::string path = platform::joinPath(staging, name);
    const auto bytes = platform::readFile(path);
    if (!bytes)
      return platform::failure("The reply " + path + " could not be read: " + bytes.reason() + ".");
    staged.push_back({std::move(name), bytes->size(), contentHash(*bytes)});
    ui.yield();
  }
  return staged;
}

// Writes the journal whole, its directory made first. A failure is a
// sentence naming the file or directory and the reason.
platform::Status writeJournal(const ReplyJournal& journal, const std::string& dir,
                              const std::string& path) {
  if (const platform::Status made = platform::makeDirectories(dir); !platform::isDirectory(dir))
    return platform::failure("The directory " + dir + " could not be created: " + made.reason() +
                             ".");
  return journal.write(path);
}

// What bringIn did: how many replies moved, and the first failure (a
// sentence naming the reply, the file or the directory, the reason and what
// becomes of it), when there was one.
struct [[nodiscard]] BroughtIn {
  std::size_t moved = 0;
  platform::Status status;
};

// Brings every reply of the arrival directory into the incoming one: the
// journal gets them first (written and flushed), then each moves, never
// replacing a file. The arrival directory is removed once empty. A reply
// that cannot be flushed or moved stays there, and the others go on.
BroughtIn bringIn(const std::string& arrival, const std::string& incoming, ReplyJournal& journal,
                  const std::string& journalDir, const std::string& journalPath, Ui& ui) {
  BroughtIn brought;
  const auto keep = [&brought](std::string reason) {
    if (brought.status) brought.status = platform::failure(std::move(reason));
  };
  const platform::Result<std::vector<std::string>> listed =
      platform::listFiles(arrival, "*", false);
  if (!listed) {
    keep("The directory " + arrival + " could not be read: " + listed.reason() +
         ". Its replies stay there; the next fetch brings them in.");
    return brought;
  }
  const std::vector<std::string>& names = *listed;
  bool added = false;
  for (const auto& name : names) {
    const auto bytes = platform::readFile(platform::joinPath(arrival, name));
    if (!bytes) {
      keep("The reply " + platform::joinPath(arrival, name) + " could not be read: " +
           bytes.reason() + ". It stays there; the next fetch brings it in.");
      return brought;
    }
    FetchedReply reply{name, bytes->size(), contentHash(*bytes)};
    if (!journal.holds(reply)) {
      journal.add(std::move(reply));
      added = true;
    }
  }
  if (added) {
    if (const platform::Status written = writeJournal(journal, journalDir, journalPath); !written) {
      keep(written.reason() + " No reply was fetched.");
      return brought;
    }
  }
  for (const auto& name : names) {
    // Its bytes reach the disk before its copy on the palmtop may go.
    if (const platform::Status flushed = platform::flushFile(platform::joinPath(arrival, name));
        !flushed) {
      keep(flushed.reason() + " It stays in " + arrival + "; the next fetch brings it in.");
      continue;
    }
    if (const platform::Result<std::string> movedIn =
            moveReplyInto(platform::joinPath(arrival, name), incoming);
        !movedIn) {
      keep(movedIn.reason() + " It stays in " + arrival + "; the next fetch brings it in.");
      continue;
    }
    ++brought.moved;
    ui.progressAmount(brought.moved, names.size());
    ui.yield();
  }
  // And so do their names in the incoming directory.
  if (brought.moved > 0) {
    if (const platform::Status flushed = platform::flushDirectory(incoming); !flushed)
      keep(flushed.reason() + " Nothing is deleted on the palmtop.");
  }
  if (brought.status) platform::removeEmptyDirectory(arrival);
  return brought;
}

}  // namespace

platform::Result<std::string> moveReplyInto(const std::string& from, const std::string& dir) {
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
    const platform::Result<platform::MoveResult> moved = platform::moveNoReplace(from, to, "reply");
    if (!moved) return moved.status();
    if (*moved == platform::MoveResult::Moved) return candidate;
    // Taken: the same reply again (a move that was cut off left it in both
    // places) keeps one, not a second to send.
    if (const auto here = platform::readFile(to), there = platform::readFile(from);
        here && there && *here == *there) {
      // A copy that stays is found the same again by the next fetch, and
      // dropped then: the reply is in dir either way.
      (void)platform::removeFile(from);
      return candidate;
    }
  }
  return platform::failure("The reply " + from + " found no free name in " + dir + ".");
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

  platform::Result<ReplyJournal> journal = ReplyJournal::read(journalPath);
  if (!journal) {
    ui.messageBox(journal.reason() + " No reply was fetched.", title, BoxIcon::Stop);
    return result;
  }

  // What a run that was cut off left: replies in the arrival directory were
  // whole and on their way in; the staging directory was not checked yet,
  // and the palmtop still holds all of it.
  if (platform::entryKind(arrival) != platform::EntryKind::None) {
    if (platform::isDirectory(arrival)) {
      const BroughtIn brought =
          bringIn(arrival, state.incomingDir, *journal, journalDir, journalPath, ui);
      result.fetched = brought.moved;
      if (!brought.status) {
        ui.messageBox(brought.status.reason(), title, BoxIcon::Stop);
        return result;
      }
    } else if (const platform::Status removed = platform::removeFile(arrival); !removed) {
      // Not a directory: the staging rename below fails on it and says so.
      ui.printProblem("The file " + arrival + " could not be removed: " + removed.reason() + ".");
    }
  }
  platform::removeTree(staging);
  if (platform::entryKind(staging) != platform::EntryKind::None) {
    ui.messageBox("The directory " + staging +
                      " left by an earlier fetch could not be removed; remove it and try again.",
                  title, BoxIcon::Stop);
    return result;
  }
  if (const platform::Status made = platform::makeDirectories(staging);
      !platform::isDirectory(staging)) {
    ui.messageBox("The directory " + staging + " could not be created: " + made.reason() + ".",
                  title, BoxIcon::Stop);
    return result;
  }
  // The link removes a stale listing again before it runs, and does not run
  // while one stays: one that cannot be removed here is told there.
  (void)platform::removeFile(listing);

  // Ends a run that moves nothing: the staging directory goes with whatever
  // the link program put there, and nothing is deleted on the palmtop.
  auto endWithoutReplies = [&](bool showProblem, const LinkRun& run = {}) {
    platform::removeTree(staging);
    (void)platform::removeFile(listing);  // made anew by the next run
    if (showProblem) {
      result.outcome = showLinkProblem(ui, link, run);
      if (result.outcome == Outcome::NotConnected) return result;
      result.outcome = Outcome::Problem;
      (void)platform::removeFile(commandFile);  // made anew by the next run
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
  platform::Result<std::vector<FetchedReply>> read = readStaged(staging, ui);
  const bool readable = read.ok();
  // The reply that could not be read is named here; the link's problem below
  // says the fetch moved nothing.
  if (!readable) ui.printProblem(read.reason());
  const std::vector<FetchedReply> staged =
      readable ? std::move(*read) : std::vector<FetchedReply>();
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
    if (!palmtop.total && !palmtop.unreadListing.empty()) ui.printProblem(palmtop.unreadListing);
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
      if (const platform::Status removed =
              platform::removeFile(platform::joinPath(staging, s.name));
          !removed) {
        ui.messageBox("The copy " + platform::joinPath(staging, s.name) +
                          " could not be removed: " + removed.reason() + ". No reply was fetched.",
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
    if (const platform::Status written = writeJournal(*journal, journalDir, journalPath);
        !written) {
      ui.messageBox(written.reason() + " No reply was fetched.", title, BoxIcon::Stop);
      return endWithoutReplies(false);
    }
  }

  // The checked replies become the arrival directory in one step: from here
  // on a run that is cut off is finished by the next one.
  if (const platform::Status renamed = platform::moveReplacing(staging, arrival); !renamed) {
    ui.messageBox("The directory " + staging + " could not be renamed to " + arrival + ": " +
                      renamed.reason() + ". No reply was fetched.",
                  title, BoxIcon::Stop);
    return endWithoutReplies(false);
  }
  const BroughtIn brought =
      bringIn(arrival, state.incomingDir, *journal, journalDir, journalPath, ui);
  result.fetched += brought.moved;
  const bool allMoved = brought.status.ok();
  if (!allMoved) ui.messageBox(brought.status.reason(), title, BoxIcon::Stop);

  LinkRun removal{TransferResult::Completed, ""};
  if (allMoved && !toDelete.empty()) {
    removal = link.deleteFiles(state, ui, toDelete, ConnectPrompt::AlreadyConnected);
    // The copies are gone from the palmtop: a later reply of the same name
    // and bytes is a new one.
    if (removal.completed()) {
      const std::size_t before = journal->size();
      journal->forget(toDelete);
      if (journal->size() != before) {
        if (const platform::Status written = writeJournal(*journal, journalDir, journalPath);
            !written)
          ui.printProblem(written.reason() +
                          " A new reply equal to one fetched now may be taken as fetched.");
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
  (void)platform::removeFile(commandFile);  // made anew by the next run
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
