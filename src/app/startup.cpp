// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "app/operation_log.h"
#include "palmtop/models.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/store.h"

namespace merpsion {

// Brings the program from its current directory to usable paths and settings. The program
// directory is the base for the working directories and the settings file, and reading that file
// then supplies merrowdir, from which finishStartup forms the store path. Failures come back as
// sentences that tellStartupProblem can log and show.
platform::Result<std::string> programDirectory() {
  const auto unreadable = [](const std::string& reason) {
    return platform::failure(
        "The program directory (the current directory) could not be read: " + reason + ".");
  };
  const platform::Result<std::string> current = platform::currentDirectory();
  if (!current) return unreadable(current.reason());
  std::string dir = *current;
  // The development location of the original machines. A POSIX path never
  // begins with a drive letter, so this only ever applies on Windows.
  const std::string head = dir.substr(0, 6);
  // Case matters here, and a path shorter than six characters simply does not match.
  if (head == "F:\\DEV" || head == "H:\\QXP") {
    // Where that directory is missing, the current one stands.
    if (platform::setCurrentDirectory("h:\\QXPROGS\\merpsion")) {
      // Asked again so that the result is the path as the system reports it.
      const platform::Result<std::string> moved = platform::currentDirectory();
      if (!moved) return unreadable(moved.reason());
      dir = *moved;
    }
  }
  return dir;
}

// Must come before readSettingsFile, since it would overwrite the values read. The link keys and
// psiondrive are not reset.
void formWorkingDirectories(AppState& state, const std::string& programDir) {
  state.programDir = programDir;
  state.workDir = platform::joinPath(programDir, "files");
  state.outgoingDir = platform::joinPath(programDir, "topsion");
  state.incomingDir = platform::joinPath(programDir, "frompsi");
  state.settingsFile = platform::joinPath(programDir, "merpsion.ini");
  // A new settings file names the first model of the table.
  state.settings.screenwidth = palmtop::models().front().screenwidth;
  state.settings.psion5flag = palmtop::models().front().psion5flag;
  state.settings.driveflag = 1;
  state.settings.merrowdir.clear();
  state.settings.rcomdir.clear();
}

platform::Status makeWorkingDirectories(const AppState& state) {
  platform::Status first;
  for (const std::string* dir : {&state.workDir, &state.outgoingDir, &state.incomingDir}) {
    // An entry of any kind counts as present, so a plain file named "files" is left alone and
    // reported as no failure.
    if (platform::entryKind(*dir) != platform::EntryKind::None) continue;
    // The others are made all the same: each step needs only its own.
    if (platform::Status made = platform::makeDirectory(*dir); !made && first)
      first = platform::failure("The directory " + *dir +
                                " could not be created: " + made.reason() + ".");
  }
  return first;
}

platform::Status settleWorkingDirectories(AppState& state, const std::string& programDir) {
  formWorkingDirectories(state, programDir);
  return makeWorkingDirectories(state);
}

platform::Result<SettingsFile> readSettingsFile(AppState& state) {
  // Checked first so that a missing file, which leads to the first-run setup, is told apart from
  // one that cannot be read.
  if (platform::entryKind(state.settingsFile) == platform::EntryKind::None)
    return SettingsFile::Missing;
  if (platform::Status read = readSettings(state.settingsFile, state.settings); !read) return read;
  return SettingsFile::Read;
}

// state.clock must be set, as it is dereferenced here. The text goes to the log before the box is
// shown.
void tellStartupProblem(const AppState& state, Ui& ui, const std::string& text, BoxIcon icon) {
  OperationLog log(state.programDir, *state.clock, false);
  log.write("start-up: " + text);
  ui.messageBox(text, "MerPsion", icon);
}

void formStorePath(AppState& state) {
  state.storePath =
      platform::joinPath(state.settings.merrowdir, std::string(store::kStoreFileName));
}

// Needs the final settings: a later change of merrowdir calls for formStorePath again.
// loadSenderIdentity comes afterwards because it opens storePath.
void finishStartup(AppState& state) {
  formStorePath(state);
  mapPsionDrive(state.settings);
}

}  // namespace merpsion
