// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/rcom_link.h"

#include "link/mount_link.h"
#include "link/send_files.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

// The name may also be a pattern: drive M and "*.msg" give M:\, the palmtop's folder, then \*.msg.
// The result is not passed through commandPath here; deleteFiles does that itself.
std::string palmtopPath(char pcDrive, std::string_view name) {
  return std::string(1, pcDrive) + ":\\" + kPalmtopFolder + "\\" + std::string(name);
}

// Only to bound the link's run: a directory that cannot be read counts
// nothing (the send has read it just before).
std::uint64_t directoryBytes(const std::string& dir) {
  // A file whose size cannot be read adds nothing either, so the sum can be too low but the call
  // does not fail.
  std::uint64_t total = 0;
  for (const auto& name : platform::listFiles(dir, "*", false).value_or({}))
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  return total;
}

// Removes a listing an earlier run may have left, which must not stand in
// for this run's; a failure naming the file and the reason when it stays.
platform::Status removeStaleListing(const std::string& path) {
  const platform::Status removed = platform::removeFile(path);
  if (!removed)
    return platform::failure("The file " + path + " left by an earlier run could not be removed: " +
                             removed.reason() + ".");
  return {};
}

}  // namespace

// Goes on after a failure, so one file that stays does not keep the others from being removed.
// Only the first failure is returned: first tests as true until a failure is stored in it, and
// later ones are dropped.
platform::Status removeMatching(const std::string& dir, const std::vector<std::string>& patterns) {
  platform::Status first;
  for (const auto& pattern : patterns) {
    const platform::Result<std::vector<std::string>> names =
        platform::listFiles(dir, pattern, true);
    if (!names && first)
      first = platform::failure("The directory " + dir + " could not be read: " + names.reason() +
                                "; files an earlier run left there may stay.");
    for (const auto& name : names.value_or({})) {
      const std::string path = platform::joinPath(dir, name);
      if (platform::Status removed = platform::removeFile(path); !removed && first)
        first = platform::failure("The file " + path + " left by an earlier run could not be " +
                                  "removed: " + removed.reason() + ".");
    }
  }
  return first;
}

// Index 0 gives repsize.txt, 1 gives repsize2.txt and 2 gives repsize3.txt; there is no
// repsize1.txt. fetchFiles uses these names to clear, to write and to read the listings, so all
// three steps must take them from here.
std::string rcomFetchListingName(std::size_t i) {
  return i == 0 ? std::string("repsize.txt") : "repsize" + std::to_string(i + 1) + ".txt";
}

// Allows the whole limit for each command line, plus one second for each full 1024 bytes. With a
// limit of 60, 10 lines and 204800 bytes that is 600 + 200 = 800 seconds. A limit of zero or less
// gives zero, whatever the lines and bytes.
std::chrono::seconds rcomRunLimit(std::chrono::seconds limit, std::size_t lines,
                                  std::uint64_t bytes) {
  if (limit.count() <= 0) return std::chrono::seconds(0);
  // A run without lines still gets the limit once, as when deleteFiles is given no names;
  // otherwise it would come to zero, the value kept for a limit that is not set.
  const auto count = static_cast<long long>(lines < 1 ? 1 : lines);
  return std::chrono::seconds(limit.count() * count + static_cast<long long>(bytes / 1024));
}

// The order matters: the old set goes first, then the copy, then the listings, so that the
// palmtop's totals count the new messages without leftovers of a longer old set. replaceSet passes
// the number of these lines, 10, to rcomRunLimit, and finds the listings by kListingFiles; a
// change to the lines or to the listing names has to be made there too.
std::vector<std::string> sendCommands(const AppState& state, char pcDrive) {
  const std::string d(1, pcDrive);
  const std::string psion = d + ":\\" + kPalmtopFolder;
  auto pc = [](const std::string& dir, const char* name) {
    return commandPath(platform::joinPath(dir, name));
  };
  return {
      "del " + psion + "\\msg*.msg",
      "del " + psion + "\\newsgrp.lst",
      "del " + psion + "\\subjects.lst",
      "del " + psion + "\\groups.lst",
      "del " + psion + "\\grouplst.lst",
      "copy " + pc(state.outgoingDir, "*.*") + " " + psion,
      "dir/w " + psion + "\\*.msg > " + pc(state.workDir, "psimsize.txt"),
      "dir/w " + pc(state.outgoingDir, "*.msg") + " > " + pc(state.workDir, "tomsize.txt"),
      "dir/w " + psion + "\\*.lst > " + pc(state.workDir, "psilsize.txt"),
      "dir/w " + pc(state.outgoingDir, "*.lst") + " > " + pc(state.workDir, "tolsize.txt"),
  };
}

// replaceSet, fetchFiles and deleteFiles all reach the runner through here. They hand over a
// function instead of finished lines because the palmtop's drive letter is known only when the
// runner calls it.
LinkRun RcomLink::run(AppState& state, Ui& ui, const CommandBuilder& commands, ConnectPrompt prompt,
                      std::chrono::seconds limit) {
  return runner_.runRcomTransfer(state, ui, commands, prompt, limit);
}

LinkRun RcomLink::replaceSet(AppState& state, Ui& ui, SetTotals& totals) {
  // Listings an interrupted earlier run left behind must not stand in for
  // this run's.
  for (const char* name : kListingFiles)
    if (const platform::Status removed =
            removeStaleListing(platform::joinPath(state.workDir, name));
        !removed) {
      ui.messageBox(removed.reason(), kRcomTitle, BoxIcon::Stop);
      return {};
    }
  // The set's size counts twice: 100 KB of outgoing files add 200 seconds to the ten line limits.
  const auto limit =
      rcomRunLimit(linkTimeLimit(state.settings), 10, 2 * directoryBytes(state.outgoingDir));
  LinkRun result = run(
      state, ui, [&state](char drive) { return sendCommands(state, drive); }, ConnectPrompt::Ask,
      limit);
  if (result.ran()) {
    // Paired by position with kListingFiles, so the two must keep the same order, or a palmtop
    // total would be stored as a sent one.
    std::optional<std::uint64_t>* sides[] = {&totals.palmtopMessages, &totals.sentMessages,
                                             &totals.palmtopLists, &totals.sentLists};
    // A listing that cannot be read leaves its total as the caller passed it, and only the first
    // reason is kept. When the link did not run, totals is not touched at all.
    for (int i = 0; i < 4; ++i) {
      auto total = readListingTotal(platform::joinPath(state.workDir, kListingFiles[i]));
      if (total)
        *sides[i] = *total;
      else if (totals.unreadListing.empty())
        totals.unreadListing = total.reason();
    }
  }
  for (const char* name : kListingFiles)
    // Read now; the next run does not start while one stays.
    (void)platform::removeFile(platform::joinPath(state.workDir, name));
  return result;
}

LinkRun RcomLink::fetchFiles(AppState& state, Ui& ui, const std::vector<std::string>& patterns,
                             const std::string& dir, std::vector<PalmtopListing>& listings,
                             ConnectPrompt prompt) {
  // One entry for each pattern, at the same index, even when the fetch ends early below; what the
  // caller had in listings is dropped.
  listings.assign(patterns.size(), {});
  for (std::size_t i = 0; i < patterns.size(); ++i)
    if (const platform::Status removed =
            removeStaleListing(platform::joinPath(state.workDir, rcomFetchListingName(i)));
        !removed) {
      ui.messageBox(removed.reason(), kRcomTitle, BoxIcon::Stop);
      return {};
    }
  // Each pattern makes two lines, a copy and a listing, so three patterns at 60 seconds allow 360.
  // No bytes are added, as the size of the files is not known before the run.
  const auto limit = rcomRunLimit(linkTimeLimit(state.settings), 2 * patterns.size(), 0);
  LinkRun result = run(
      state, ui,
      [&](char drive) {
        // A copy that stays is written over by the link's, or its size
        // differs from the palmtop's listing and the caller says so.
        if (const platform::Status removed = removeMatching(dir, patterns); !removed)
          ui.printProblem(removed.reason());
        // All copies come before the first listing, and each pattern has a listing file of its
        // own, so that the totals can be compared pattern by pattern.
        std::vector<std::string> lines;
        for (const auto& pattern : patterns)
          lines.push_back("copy " + palmtopPath(drive, pattern) + " " + commandPath(dir));
        for (std::size_t i = 0; i < patterns.size(); ++i)
          lines.push_back("dir/w " + palmtopPath(drive, patterns[i]) + " > " +
                          commandPath(platform::joinPath(state.workDir, rcomFetchListingName(i))));
        return lines;
      },
      prompt, limit);
  // Goes through the patterns even when the link did not run: the entries then stay empty, but the
  // listing files are still removed.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string listing = platform::joinPath(state.workDir, rcomFetchListingName(i));
    if (result.ran()) {
      // A listing that cannot be read leaves the total unknown, and the
      // caller tells why.
      if (const auto text = platform::readFile(listing)) {
        listings[i].total = findListingTotal(*text);
        listings[i].count = findListingCount(*text);
      } else {
        listings[i].unreadListing =
            "The listing " + listing + " could not be read: " + text.reason() + ".";
      }
    }
    (void)platform::removeFile(listing);  // read now; the next run does not start while it stays
  }
  return result;
}

LinkRun RcomLink::deleteFiles(AppState& state, Ui& ui, const std::vector<std::string>& names,
                              ConnectPrompt prompt) {
  // One line for each name and no bytes, since a deletion moves no file contents.
  const auto limit = rcomRunLimit(linkTimeLimit(state.settings), names.size(), 0);
  return run(
      state, ui,
      [&](char drive) {
        // These are names of single files, not the patterns the other commands use, and each full
        // path goes through commandPath before it enters the line.
        std::vector<std::string> lines;
        lines.reserve(names.size());
        for (const auto& name : names)
          lines.push_back("del " + commandPath(palmtopPath(drive, name)));
        return lines;
      },
      prompt, limit);
}

}  // namespace merpsion
