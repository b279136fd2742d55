// The link program runner: every exchange of files with the palmtop goes
// through one run of the link program on a command file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/ui.h"

namespace merpsion {

enum class TransferResult { Completed, NotFound, Cancelled, Failed };

// Makes the command lines for the PC drive letter under which the link
// program reaches the palmtop's drive.
using CommandBuilder = std::function<std::vector<std::string>(char pcDrive)>;

class RcomRunner {
 public:
  explicit RcomRunner(platform::ProcessLauncher& launcher) : launcher_(launcher) {}

  TransferResult runRcomTransfer(AppState& state, Ui& ui, const CommandBuilder& commands);

 private:
  platform::ProcessLauncher& launcher_;
};

}  // namespace merpsion
