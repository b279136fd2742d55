#include "link/fetch_replies.h"

#include "link/send_files.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

// Moves every file left in the staging directory into the incoming one.
// Returns the names (as staged) of those moved; false in ok when one failed.
std::vector<std::string> moveStaged(const std::string& staging, const std::string& incoming, Ui& ui,
                                    bool& ok) {
  std::vector<std::string> moved;
  ok = true;
  for (const auto& name : platform::listFiles(staging, "*", false)) {
    std::string error;
    if (moveReplyInto(platform::joinPath(staging, name), incoming, error).empty()) {
      ui.messageBox(error, kRcomTitle, BoxIcon::Stop);
      ok = false;
      continue;
    }
    moved.push_back(name);
    ui.yield();
  }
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
        // The same reply again (an interrupted fetch brought it in already,
        // while its palmtop copy stayed): keep one, not a second to send.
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

Outcome fetchReplies(AppState& state, Ui& ui, RcomRunner& runner) {
  const std::string staging = platform::joinPath(state.workDir, kReplyStagingDir);
  const std::string listing = platform::joinPath(state.workDir, kReplyListing);
  const std::string commandFile = platform::joinPath(state.workDir, kCommandFileName);

  // Replies an interrupted earlier run fetched are brought in first: their
  // copies on the palmtop are still there, so they count as not yet confirmed.
  bool ok = true;
  if (platform::isDirectory(staging)) moveStaged(staging, state.incomingDir, ui, ok);
  if (!ok || !platform::listFiles(staging, "*", false).empty()) {
    ui.messageBox("The directory " + staging + " still holds fetched replies; move them into " +
                      state.incomingDir + " and try again.",
                  kRcomTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  const std::string reason = platform::makeDirectories(staging);
  if (!platform::isDirectory(staging)) {
    ui.messageBox("The directory " + staging + " could not be created: " + reason + ".", kRcomTitle,
                  BoxIcon::Stop);
    return Outcome::Problem;
  }
  platform::removeFile(listing);

  auto cleanUp = [&] {
    platform::removeFile(listing);
    platform::removeEmptyDirectory(staging);
  };

  const TransferResult result = runner.runRcomTransfer(state, ui, [&](char drive) {
    const std::string replies = std::string(1, drive) + ":\\merpsion\\rep*.rep";
    return std::vector<std::string>{
        "copy " + replies + " " + commandPath(staging),
        "dir/w " + replies + " > " + commandPath(listing),
    };
  });
  if (result != TransferResult::Completed) {
    cleanUp();
    return result == TransferResult::Cancelled ? Outcome::Cancelled : Outcome::Problem;
  }

  std::uint64_t stagedTotal = 0;
  for (const auto& name : platform::listFiles(staging, "*", false))
    stagedTotal += platform::fileSize(platform::joinPath(staging, name)).value_or(0);
  const auto listedTotal = readListingTotal(listing);

  std::vector<std::string> fetched = moveStaged(staging, state.incomingDir, ui, ok);
  bool verified = ok && listedTotal && *listedTotal == stagedTotal;

  if (verified && !fetched.empty()) {
    bool namesWritable = true;
    for (const auto& name : fetched) namesWritable = namesWritable && isWritablePath(name);
    if (!namesWritable) {
      verified = false;
    } else {
      const TransferResult removal = runner.runRcomTransfer(
          state, ui,
          [&](char drive) {
            std::vector<std::string> lines;
            for (const auto& name : fetched)
              lines.push_back("del " + commandPath(std::string(1, drive) + ":\\merpsion\\" + name));
            return lines;
          },
          ConnectPrompt::AlreadyConnected);
      verified = removal == TransferResult::Completed;
    }
  }

  ui.messageBox(verified ? kFetchCompleted : kTransferProblem, kRcomTitle, BoxIcon::Information);
  platform::removeFile(commandFile);
  cleanUp();
  return verified ? Outcome::Done : Outcome::Problem;
}

}  // namespace merpsion
