// Start-up steps shared by the desktop program and the command-line twin.
// The window program runs them in order around its own window steps:
//   settleWorkingDirectories, readSettingsFile (or the first-run setup),
//   the first-run setup again when merrowdir is empty, the send button's
//   state, then finishStartup, then loadSenderIdentity (replies/).
#pragma once

#include <string>

#include "shell/app_state.h"

namespace merpsion {

// Takes the current directory as the program directory (with the development
// location rule) and returns it.
std::string programDirectory();

// Steps 4 to 6: the program directory, the work, outgoing and incoming
// directories (each created only when nothing of that name exists), the
// settings file's path, and the settings' defaults.
void settleWorkingDirectories(AppState& state, const std::string& programDir);

// Step 7 without the dialog: reads the settings file when it exists. Returns
// false when there is no settings file.
bool readSettingsFile(AppState& state);

// The store path from merrowdir.
void formStorePath(AppState& state);

// Steps 10 and 11: the store path and the Psion drive letter. Step 12, the
// sender identity, is loadSenderIdentity of the replies.
void finishStartup(AppState& state);

}  // namespace merpsion
