// The commands of merpsion-cli. Each runs in the program directory (the
// current directory) and returns the exit status: 0 when the operation ended
// as it should, 1 when it ended with a problem, was cancelled or could not
// run; a usage error throws UsageError (status 2).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/outcome.h"
#include "cli/cli_ui.h"

namespace merpsion::cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

// Takes "--yes" out of args; true when it was there.
bool takeFlag(Args& args, const std::string& flag);
// Throws UsageError when args still holds anything.
void requireNoMoreArgs(const Args& args);
int exitStatus(Outcome outcome);

// setup runs without reading the settings first; the others get a started-up
// state (settings read, store path, drive letter, sender identity).
int setupCommand(Args args);
int getMessagesCommand(AppState& state, CliUi& ui, Args args);
int sendCommand(AppState& state, CliUi& ui, Args args);
int fetchRepliesCommand(AppState& state, CliUi& ui, Args args);
int loadRepliesCommand(AppState& state, CliUi& ui, Args args);
int reconcileCommand(AppState& state, CliUi& ui, Args args);

}  // namespace merpsion::cli
