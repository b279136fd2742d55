// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/send_files.h"

#include <limits>

#include "app/outgoing_set.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

std::uint64_t listingTotalOfText(std::string_view text) {
  platform::LineReader lines(text);
  while (lines.more()) {
    const std::string_view line = lines.nextRaw();
    const std::size_t at = line.find("file(s)");
    if (at == std::string_view::npos) continue;

    const std::string_view rest = line.substr(at + 7);
    std::uint64_t total = 0;
    bool digits = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c == ' ' || c == '\t') continue;
      if (c >= '0' && c <= '9') {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        total = total > (kMax - d) / 10 ? kMax : total * 10 + d;
        digits = true;
        continue;
      }
      // A thousands separator stands between digits.
      if ((c == ',' || c == '.') && digits && i + 1 < rest.size() && rest[i + 1] >= '0' &&
          rest[i + 1] <= '9')
        continue;
      break;
    }
    return total;
  }
  return 0;
}

std::optional<std::uint64_t> readListingTotal(const std::string& path) {
  const auto text = platform::readFile(path);
  if (!text) return std::nullopt;
  return listingTotalOfText(*text);
}

std::uint64_t listingTotal(const std::string& path) {
  return readListingTotal(path).value_or(0);
}

std::vector<std::string> sendCommands(const AppState& state, char pcDrive) {
  const std::string d(1, pcDrive);
  const std::string psion = d + ":\\merpsion";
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

// The line that says how the byte totals came out: the messages' and the
// lists' bytes on the PC and on the palmtop. Totals that agree after a link
// program that did not end well add nothing to its reason.
void reportTotals(Ui& ui, const std::optional<std::uint64_t> (&totals)[4], bool verified) {
  if (verified) {
    ui.printLine(std::to_string(*totals[1] + *totals[3]) + " bytes sent, the byte totals agree");
    return;
  }
  if (!totals[0] || !totals[1] || !totals[2] || !totals[3]) {
    ui.printProblem("A listing of the transfer did not arrive: the copy could not be checked");
    return;
  }
  if (*totals[0] == *totals[1] && *totals[2] == *totals[3]) return;
  ui.printProblem("The byte totals differ: messages " + std::to_string(*totals[1]) +
                  " bytes on the PC, " + std::to_string(*totals[0]) + " on the palmtop; lists " +
                  std::to_string(*totals[3]) + " on the PC, " + std::to_string(*totals[2]) +
                  " on the palmtop");
}

Outcome sendFilesToPsion(AppState& state, Ui& ui, RcomRunner& runner) {
  ui.clearProgress();
  ui.printLine("   Sending to the palmtop...");
  // Only a whole set replaces the palmtop's own (and its read marks).
  settleOutgoingSet(state.outgoingDir);
  if (outgoingSetState(state.outgoingDir) != OutgoingSet::Whole) {
    ui.messageBox(kNoWholeSet, kRcomTitle, BoxIcon::Exclamation);
    return Outcome::Problem;
  }
  // Listings an interrupted earlier run left behind must not stand in for
  // this run's.
  for (const char* name : kListingFiles)
    platform::removeFile(platform::joinPath(state.workDir, name));

  const TransferResult result = runner.runRcomTransfer(
      state, ui, [&state](char drive) { return sendCommands(state, drive); });
  if (result == TransferResult::Cancelled) return Outcome::Cancelled;
  if (result != TransferResult::Completed && result != TransferResult::LinkFailed)
    return Outcome::Problem;

  std::optional<std::uint64_t> totals[4];
  for (int i = 0; i < 4; ++i)
    totals[i] = readListingTotal(platform::joinPath(state.workDir, kListingFiles[i]));
  // A listing the link program did not write leaves the transfer unverified,
  // and so does a link program that did not end well, whatever its listings say.
  bool verified = totals[0] && totals[1] && totals[2] && totals[3] && *totals[0] == *totals[1] &&
                  *totals[2] == *totals[3];
  if (result == TransferResult::LinkFailed) {
    ui.printProblem(linkEndReason(runner.lastExitStatus()) + ".");
    verified = false;
  }
  reportTotals(ui, totals, verified);

  ui.messageBox(verified ? kSendCompleted : kTransferProblem, kRcomTitle, BoxIcon::Information);

  platform::removeFile(platform::joinPath(state.workDir, kCommandFileName));
  for (const char* name : kListingFiles)
    platform::removeFile(platform::joinPath(state.workDir, name));
  return verified ? Outcome::Done : Outcome::Problem;
}

}  // namespace merpsion
