// SPDX-License-Identifier: GPL-3.0-or-later
// The link to the palmtop, in the palmtop's own terms: replace its set, fetch
// its files (with the sizes it lists for them), delete files. Send, fetch and
// reconcile talk to the palmtop only through this. Two kinds serve it: the
// RCOM link program run on a command file (rcom_link.h) and a palmtop whose
// drives plptools mounts as directories (mount_link.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/outcome.h"
#include "app/ui.h"
#include "link/rcom_runner.h"
#include "platform/result.h"

namespace merpsion {

// The palmtop's folder of MerPsion's files, on the chosen drive.
inline constexpr const char* kPalmtopFolder = "merpsion";

// The byte totals a send compares: what the palmtop holds after the send and
// what was sent, messages and lists apart. nullopt: that side was not listed.
struct SetTotals {
  std::optional<std::uint64_t> palmtopMessages, sentMessages, palmtopLists, sentLists;
  // Why a listing the link wrote could not be read (its total is then
  // unknown); "" when each one was read or the link lists by other means.
  std::string unreadListing;
  bool agree() const {
    return palmtopMessages && sentMessages && palmtopLists && sentLists &&
           *palmtopMessages == *sentMessages && *palmtopLists == *sentLists;
  }
};

// What the palmtop listed for one pattern of a fetch: the byte total, and
// where the link tells them, each file with its size.
struct PalmtopListing {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> count;  // how many files it listed
  struct File {
    std::string name;
    std::uint64_t size = 0;
  };
  std::vector<File> files;  // empty when the link lists totals only
  // Why the listing the link wrote could not be read (the total is then
  // unknown); "" when it was read or the link lists by other means.
  std::string unreadListing;
};

// The message a Psion owner reads when the palmtop does not answer.
inline constexpr const char* kNotConnected =
    "The Psion is not connected (is it switched on and the cable in?)";

class Link {
 public:
  virtual ~Link() = default;

  // The title of the boxes the link's operations show.
  virtual const char* title() const = 0;

  // Replaces the palmtop's set (msg*.msg and the four lists in its folder)
  // with every file of the outgoing directory; totals gets the byte totals
  // of both sides for the send's check.
  virtual LinkRun replaceSet(AppState& state, Ui& ui, SetTotals& totals) = 0;

  // Copies into dir every file of the palmtop's folder that matches one of
  // patterns (DOS wildcards, without regard to letter case); listings gets,
  // per pattern, what the palmtop listed for it. Files of dir that match a
  // pattern are removed first (once the palmtop is about to be reached), so
  // that what an earlier run left never stands in for what did not arrive.
  virtual LinkRun fetchFiles(AppState& state, Ui& ui, const std::vector<std::string>& patterns,
                             const std::string& dir, std::vector<PalmtopListing>& listings,
                             ConnectPrompt prompt) = 0;

  // Deletes these files of the palmtop's folder.
  virtual LinkRun deleteFiles(AppState& state, Ui& ui, const std::vector<std::string>& names,
                              ConnectPrompt prompt) = 0;

  // True when deleteFiles can delete a file of this name and only it.
  virtual bool canDelete(std::string_view name) const = 0;
  // Why a file of a name canDelete refuses stays on the palmtop.
  virtual std::string whyNotDeletable() const = 0;
};

// The text of the box that ends an exchange that did not go well: "There may
// have been a problem during file transfer" with what the link said, or the
// link's own sentence when the palmtop was not connected.
std::string linkProblemText(const LinkRun& run);

// Shows why an exchange that reached the palmtop did not go well: what the
// link said as a progress line, then the box. Returns Outcome::NotConnected
// when the palmtop did not answer, Outcome::Problem otherwise.
Outcome showLinkProblem(Ui& ui, const Link& link, const LinkRun& run);

// Removes the files of dir that match one of patterns (without regard to
// letter case); the others go too when one stays. A failure is a sentence
// naming the first file that stays and the reason.
[[nodiscard]] platform::Status removeMatching(const std::string& dir,
                                              const std::vector<std::string>& patterns);

// The link the settings choose.
std::unique_ptr<Link> makeLink(const AppState& state, platform::ProcessLauncher& launcher);

// The time limit of one palmtop operation, from the settings.
std::chrono::seconds linkTimeLimit(const Settings& settings);

}  // namespace merpsion
