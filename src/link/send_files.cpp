// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/send_files.h"

#include <limits>

#include "app/outgoing_set.h"
#include "palmtop/models.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

std::uint64_t listingTotalOfText(std::string_view text) {
  return findListingTotal(text).value_or(0);
}

std::optional<std::uint64_t> findListingTotal(std::string_view text) {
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
    if (!digits) return std::nullopt;
    return total;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> findListingCount(std::string_view text) {
  platform::LineReader lines(text);
  while (lines.more()) {
    const std::string_view line = lines.nextRaw();
    const std::size_t at = line.find("file(s)");
    if (at == std::string_view::npos) continue;
    std::size_t from = at;
    while (from > 0 && line[from - 1] == ' ') --from;
    std::size_t digits = from;
    while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
    if (digits == from || from - digits > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = digits; i < from; ++i)
      value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
    return value;
  }
  return std::nullopt;
}

platform::Result<std::optional<std::uint64_t>> readListingTotal(const std::string& path) {
  const auto text = platform::readFile(path);
  if (!text)
    return platform::failure("The listing " + path + " could not be read: " + text.reason() + ".");
  return findListingTotal(*text);
}

std::uint64_t driveCapacity(const Settings& settings) {
  if (settings.drivekb > 0) return static_cast<std::uint64_t>(settings.drivekb) * 1024;
  const char letter = settings.psiondrive.empty() ? 'M' : settings.psiondrive[0];
  // A drive no model has is taken for a Series 3a's internal drive.
  const int kb = palmtop::driveKb(settings.screenwidth, settings.psion5flag, letter).value_or(2048);
  return static_cast<std::uint64_t>(kb) * 1024;
}

// The line that says how the byte totals came out: the messages' and the
// lists' bytes on the PC and on the palmtop. Totals that agree after a link
// that did not end well add nothing to its reason.
void reportTotals(Ui& ui, const SetTotals& totals, bool verified) {
  if (verified) {
    ui.printLine(std::to_string(*totals.sentMessages + *totals.sentLists) +
                 " bytes sent, the byte totals agree");
    return;
  }
  if (!totals.palmtopMessages || !totals.sentMessages || !totals.palmtopLists ||
      !totals.sentLists) {
    ui.printProblem("A listing of the transfer did not arrive: the copy could not be checked");
    if (!totals.unreadListing.empty()) ui.printProblem(totals.unreadListing);
    return;
  }
  if (totals.agree()) return;
  ui.printProblem("The byte totals differ: messages " + std::to_string(*totals.sentMessages) +
                  " bytes on the PC, " + std::to_string(*totals.palmtopMessages) +
                  " on the palmtop; lists " + std::to_string(*totals.sentLists) + " on the PC, " +
                  std::to_string(*totals.palmtopLists) + " on the palmtop");
}

Outcome sendFilesToPsion(AppState& state, Ui& ui, Link& link) {
  ui.clearProgress();
  ui.printLine("   Sending to the palmtop...");
  // Only a whole set replaces the palmtop's own (and its read marks); why a
  // set could not be settled comes before the box that says there is none.
  if (const platform::Status settled = settleOutgoingSet(state.outgoingDir); !settled)
    ui.printProblem(settled.reason());
  const platform::Result<OutgoingSet> set = outgoingSetState(state.outgoingDir);
  if (!set) ui.printProblem(set.reason());
  if (set != OutgoingSet::Whole) {
    ui.messageBox(kNoWholeSet, link.title(), BoxIcon::Exclamation);
    return Outcome::Problem;
  }

  // A link that cannot tell the drive's free space is warned by its size.
  if (state.settings.link == LinkKind::Rcom) {
    std::uint64_t bytes = 0;
    // Read a moment ago for the set's state.
    for (const auto& name : platform::listFiles(state.outgoingDir, "*", false).value_or({}))
      bytes += platform::fileSize(platform::joinPath(state.outgoingDir, name)).value_or(0);
    const std::uint64_t capacity = driveCapacity(state.settings);
    if (bytes > capacity) {
      const auto k = [](std::uint64_t b) { return std::to_string((b + 1023) / 1024) + "K"; };
      const BoxAnswer answer =
          ui.messageBox("The set is " + k(bytes) + ", more than the Psion's drive " +
                            state.settings.psiondrive + " holds (" + k(capacity) +
                            "; drivekb in merpsion.ini sets the drive's size). Send it anyway?",
                        link.title(), BoxIcon::Exclamation, BoxButtons::OkCancel);
      if (answer == BoxAnswer::Cancel) return Outcome::Cancelled;
    }
  }

  SetTotals totals;
  const LinkRun run = link.replaceSet(state, ui, totals);
  if (run.result == TransferResult::Cancelled) return Outcome::Cancelled;
  if (!run.ran()) return Outcome::Problem;

  // A listing the link did not give leaves the transfer unverified, and so
  // does a link that did not end well, whatever its listings say.
  const bool verified = run.completed() && totals.agree();
  if (run.result != TransferResult::NotConnected) reportTotals(ui, totals, verified);
  Outcome outcome = Outcome::Done;
  if (verified)
    ui.messageBox(kSendCompleted, link.title(), BoxIcon::Information);
  else
    outcome = showLinkProblem(ui, link, run);

  (void)platform::removeFile(platform::joinPath(state.workDir, kCommandFileName));  // made anew
  return outcome;
}

}  // namespace merpsion
