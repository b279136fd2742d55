// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/fetch_replies.h"

#include "link/reply_journal.h"
#include "link/send_files.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

std::string psionReplyPath(char drive, const std::string& name) {
  return std::string(1, drive) + ":\\merpsion\\" + name;
}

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
                    bool& ok) {
  ok = true;
  std::vector<std::string> names = platform::listFiles(arrival, "*", false);
  bool added = false;
  for (const auto& name : names) {
    const auto bytes = platform::readFile(platform::joinPath(arrival, name));
    if (!bytes) {
      ui.messageBox("The reply " + platform::joinPath(arrival, name) +
                        " could not be read: " + platform::lastErrorReason() +
                        ". It stays there; the next fetch brings it in.",
                    kRcomTitle, BoxIcon::Stop);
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
      ui.messageBox(error + " No reply was fetched.", kRcomTitle, BoxIcon::Stop);
      ok = false;
      return 0;
    }
  }
  std::size_t moved = 0;
  for (const auto& name : names) {
    std::string error;
    if (moveReplyInto(platform::joinPath(arrival, name), incoming, error).empty()) {
      ui.messageBox(error + " It stays in " + arrival + "; the next fetch brings it in.",
                    kRcomTitle, BoxIcon::Stop);
      ok = false;
      continue;
    }
    ++moved;
    ui.progressAmount(moved, names.size());
    ui.yield();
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

FetchResult fetchRepliesWithCounts(AppState& state, Ui& ui, RcomRunner& runner) {
  const std::string staging = platform::joinPath(state.workDir, kReplyStagingDir);
  const std::string arrival = platform::joinPath(state.workDir, kReplyArrivalDir);
  const std::string listing = platform::joinPath(state.workDir, kReplyListing);
  const std::string journalDir = platform::joinPath(state.workDir, kReplyJournalDir);
  const std::string journalPath = platform::joinPath(journalDir, kReplyJournalName);
  const std::string commandFile = platform::joinPath(state.workDir, kCommandFileName);
  FetchResult result;

  std::string error;
  std::optional<ReplyJournal> journal = ReplyJournal::read(journalPath, error);
  if (!journal) {
    ui.messageBox(error + " No reply was fetched.", kRcomTitle, BoxIcon::Stop);
    return result;
  }

  // What a run that was cut off left: replies in the arrival directory were
  // whole and on their way in; the staging directory was not checked yet,
  // and the palmtop still holds all of it.
  if (platform::entryKind(arrival) != platform::EntryKind::None) {
    bool ok = true;
    if (platform::isDirectory(arrival))
      result.fetched =
          bringIn(arrival, state.incomingDir, *journal, journalDir, journalPath, ui, ok);
    else
      platform::removeFile(arrival);
    if (!ok) return result;
  }
  platform::removeTree(staging);
  if (platform::entryKind(staging) != platform::EntryKind::None) {
    ui.messageBox("The directory " + staging +
                      " left by an earlier fetch could not be removed; remove it and try again.",
                  kRcomTitle, BoxIcon::Stop);
    return result;
  }
  if (const std::string reason = platform::makeDirectories(staging);
      !platform::isDirectory(staging)) {
    ui.messageBox("The directory " + staging + " could not be created: " + reason + ".", kRcomTitle,
                  BoxIcon::Stop);
    return result;
  }
  platform::removeFile(listing);

  // Ends a run that moves nothing: the staging directory goes with whatever
  // the link program put there, and nothing is deleted on the palmtop.
  auto endWithoutReplies = [&](bool showProblem) {
    platform::removeTree(staging);
    platform::removeFile(listing);
    if (showProblem) {
      ui.messageBox(kTransferProblem, kRcomTitle, BoxIcon::Information);
      platform::removeFile(commandFile);
    }
    return result;
  };

  const TransferResult copied = runner.runRcomTransfer(state, ui, [&](char drive) {
    const std::string replies = psionReplyPath(drive, "rep*.rep");
    return std::vector<std::string>{
        "copy " + replies + " " + commandPath(staging),
        "dir/w " + replies + " > " + commandPath(listing),
    };
  });
  result.linkRan = copied == TransferResult::Completed || copied == TransferResult::LinkFailed;
  switch (copied) {
    case TransferResult::Completed:
      break;
    case TransferResult::LinkFailed:
      ui.printProblem(linkEndReason(runner.lastExitStatus()) + ".");
      return endWithoutReplies(true);
    case TransferResult::Cancelled:
      result.outcome = Outcome::Cancelled;
      return endWithoutReplies(false);
    case TransferResult::NotFound:
    case TransferResult::Failed:
    case TransferResult::Busy:
      return endWithoutReplies(false);
  }

  // All or nothing: only when the palmtop's total is the staged one.
  std::vector<FetchedReply> staged;
  const bool readable = readStaged(staging, staged, ui);
  std::uint64_t stagedTotal = 0;
  for (const auto& s : staged) stagedTotal += s.size;
  const auto listedTotal = readListingTotal(listing);
  platform::removeFile(listing);
  if (!readable || !listedTotal || *listedTotal != stagedTotal) return endWithoutReplies(true);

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
                      kRcomTitle, BoxIcon::Stop);
        return endWithoutReplies(false);
      }
    }
    if (isDeletableName(s.name)) {
      toDelete.push_back(s.name);
    } else {
      result.leftOnPalmtop.push_back(s.name);
      ui.printProblem("The reply " + s.name +
                      " stays on the palmtop: its name cannot be written into the RCOM command "
                      "file. Delete it there by hand; it is not fetched again.");
    }
  }
  const std::size_t journalled = journal->size();
  journal->keepOnly(listed);
  if (journal->size() != journalled) {
    if (error = writeJournal(*journal, journalDir, journalPath); !error.empty()) {
      ui.messageBox(error + " No reply was fetched.", kRcomTitle, BoxIcon::Stop);
      return endWithoutReplies(false);
    }
  }

  // The checked replies become the arrival directory in one step: from here
  // on a run that is cut off is finished by the next one.
  if (const std::string reason = platform::moveReplacing(staging, arrival); !reason.empty()) {
    ui.messageBox("The directory " + staging + " could not be renamed to " + arrival + ": " +
                      reason + ". No reply was fetched.",
                  kRcomTitle, BoxIcon::Stop);
    return endWithoutReplies(false);
  }
  bool allMoved = true;
  result.fetched +=
      bringIn(arrival, state.incomingDir, *journal, journalDir, journalPath, ui, allMoved);

  bool deleted = true;
  if (allMoved && !toDelete.empty()) {
    const TransferResult removal = runner.runRcomTransfer(
        state, ui,
        [&](char drive) {
          std::vector<std::string> lines;
          lines.reserve(toDelete.size());
          for (const auto& name : toDelete)
            lines.push_back("del " + commandPath(psionReplyPath(drive, name)));
          return lines;
        },
        ConnectPrompt::AlreadyConnected);
    if (removal == TransferResult::LinkFailed)
      ui.printProblem(linkEndReason(runner.lastExitStatus()) + ".");
    deleted = removal == TransferResult::Completed;
  }

  const bool verified = deleted && allMoved;
  ui.messageBox(verified ? kFetchCompleted : kTransferProblem, kRcomTitle, BoxIcon::Information);
  platform::removeFile(commandFile);
  result.outcome = verified ? Outcome::Done : Outcome::Problem;
  return result;
}

namespace {

std::string fetchedLine(std::size_t fetched) {
  return std::to_string(fetched) + (fetched == 1 ? " reply" : " replies") + " fetched";
}

}  // namespace

Outcome fetchReplies(AppState& state, Ui& ui, RcomRunner& runner) {
  ui.clearProgress();
  ui.printLine("   Fetching the replies from the palmtop...");
  const FetchResult result = fetchRepliesWithCounts(state, ui, runner);
  if (result.linkRan) ui.printLine(fetchedLine(result.fetched));
  return result.outcome;
}

}  // namespace merpsion
