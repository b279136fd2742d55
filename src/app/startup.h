// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up steps shared by the desktop program and the command-line twin.
// The window program runs them in order around its own window steps:
//   settleWorkingDirectories, readSettingsFile (or the first-run setup),
//   the first-run setup again when merrowdir is empty, the send button's
//   state, then finishStartup, then loadSenderIdentity.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/ui.h"
#include "platform/result.h"

namespace merpsion {

// Takes the current directory as the program directory (with the development
// location rule) and returns it; a failure (a sentence with the system's
// reason) when the current directory cannot be read.
[[nodiscard]] platform::Result<std::string> programDirectory();

// Settles the program directory, the paths of the work, outgoing and
// incoming directories and of the settings file, and the settings' defaults;
// creates nothing.
void formWorkingDirectories(AppState& state, const std::string& programDir);

// Creates the work, outgoing and incoming directories, each only when nothing
// of that name exists. A failure names the first directory that could not be
// made and the reason; the others are made all the same.
[[nodiscard]] platform::Status makeWorkingDirectories(const AppState& state);

// formWorkingDirectories, then makeWorkingDirectories: the desktop program's
// start-up.
[[nodiscard]] platform::Status settleWorkingDirectories(AppState& state,
                                                        const std::string& programDir);

enum class SettingsFile { Read, Missing };

// Reads the settings file when it exists (the first-run setup dialog, when it
// does not, is the windows' business): Missing when there is none; a failure
// (a sentence naming the file and the reason) when there is one that cannot
// be read, and then the settings are as they were.
[[nodiscard]] platform::Result<SettingsFile> readSettingsFile(AppState& state);

// Shows a problem of the start-up, which runs outside any operation, in a
// message box titled "MerPsion" and writes it to merpsion.log.
void tellStartupProblem(const AppState& state, Ui& ui, const std::string& text, BoxIcon icon);

// The store path from merrowdir.
void formStorePath(AppState& state);

// Forms the store path and maps the Psion drive letter. The sender identity
// that start-up reads last is loadSenderIdentity's.
void finishStartup(AppState& state);

}  // namespace merpsion
