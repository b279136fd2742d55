// SPDX-License-Identifier: GPL-3.0-or-later
// The link through the RCOM link program: each exchange is one run of the
// program on a command file of del, copy and dir/w lines. This is the only
// code that writes those lines.
#pragma once

#include <cstddef>
#include <string>

#include "link/link.h"
#include "link/rcom_runner.h"

namespace merpsion {

// The listing file in the work directory of the fetch's pattern i.
std::string rcomFetchListingName(std::size_t i);

// The ten command lines of a send for the PC drive letter.
std::vector<std::string> sendCommands(const AppState& state, char pcDrive);

// How long a run of lines may take that copies bytes: the time limit for
// each line, and a second more for every KB (the slowest serial link moves
// about one KB a second).
std::chrono::seconds rcomRunLimit(std::chrono::seconds limit, std::size_t lines,
                                  std::uint64_t bytes);

class RcomLink final : public Link {
 public:
  explicit RcomLink(platform::ProcessLauncher& launcher) : runner_(launcher) {}

  const char* title() const override { return kRcomTitle; }
  LinkRun replaceSet(AppState& state, Ui& ui, SetTotals& totals) override;
  LinkRun fetchFiles(AppState& state, Ui& ui, const std::vector<std::string>& patterns,
                     const std::string& dir, std::vector<PalmtopListing>& listings,
                     ConnectPrompt prompt) override;
  LinkRun deleteFiles(AppState& state, Ui& ui, const std::vector<std::string>& names,
                      ConnectPrompt prompt) override;
  bool canDelete(std::string_view name) const override { return isDeletableName(name); }
  std::string whyNotDeletable() const override {
    return "its name cannot be written into the RCOM command file";
  }

  RcomRunner& runner() { return runner_; }

 private:
  LinkRun run(AppState& state, Ui& ui, const CommandBuilder& commands, ConnectPrompt prompt,
              std::chrono::seconds limit);
  RcomRunner runner_;
};

}  // namespace merpsion
