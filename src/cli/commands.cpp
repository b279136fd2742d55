// SPDX-License-Identifier: GPL-3.0-or-later
// Running a read command line: start-up, the program directory's lock and the
// log around each operation, setup, list-groups and the sync round.
#include <chrono>
#include <cstdio>

#include "app/operation.h"
#include "app/sender_identity.h"
#include "app/setup.h"
#include "app/startup.h"
#include "cli/commands.h"
#include "export/get_messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/store.h"
#include "store/table_names.h"

namespace merpsion::cli {

namespace {

constexpr std::string_view kSetupTitle = "MerPsion Setup";

std::string setupRemedy() {
  return "run merpsion-cli setup --merrowdir DIR (or Setup in the window) first.";
}

// The work, outgoing and incoming directories that are missing, created; the
// caller removes those still empty when the operation did not end as it
// should, so that a run that did nothing leaves nothing behind. One that
// cannot be made is told as a problem line; the step that needs it says so
// again.
std::vector<std::string> makeMissingDirectories(const AppState& state, Ui& ui) {
  std::vector<std::string> made;
  for (const std::string* dir : {&state.workDir, &state.outgoingDir, &state.incomingDir}) {
    if (platform::entryKind(*dir) != platform::EntryKind::None) continue;
    if (const platform::Status status = platform::makeDirectory(*dir); status)
      made.push_back(*dir);
    else
      ui.printProblem("The directory " + *dir + " could not be created: " + status.reason() + ".");
  }
  return made;
}

// Every name not listed here becomes Sync, "list-groups" included; runCommandLine returns for that
// command before it uses the value.
Operation operationOf(const std::string& command) {
  if (command == "setup") return Operation::Setup;
  if (command == "get-messages") return Operation::GetMessages;
  if (command == "send") return Operation::Send;
  if (command == "fetch-replies") return Operation::FetchReplies;
  if (command == "load-replies") return Operation::LoadReplies;
  if (command == "reconcile") return Operation::Reconcile;
  return Operation::Sync;
}

// The settings every command but setup needs; false (after a message box
// naming the remedy) when there are none.
bool startUp(AppState& state, Ui& ui) {
  formWorkingDirectories(state, programDirectory());
  state.programName = "merpsion-cli";
  const platform::Result<SettingsFile> read = readSettingsFile(state);
  if (!read) {
    tellStartupProblem(state, ui, read.reason(), BoxIcon::Stop);
    return false;
  }
  if (*read == SettingsFile::Missing) {
    ui.messageBox("There is no settings file " + state.settingsFile + "; " + setupRemedy(),
                  kSetupTitle, BoxIcon::Stop);
    return false;
  }
  if (state.settings.merrowdir.empty()) {
    ui.messageBox("The settings file " + state.settingsFile + " names no database directory; " +
                      setupRemedy(),
                  kSetupTitle, BoxIcon::Stop);
    return false;
  }
  finishStartup(state);
  return true;
}

// The sender identity, for the steps that store replies. A store another
// program holds is waited for once in an operation: when reading the
// identity already waited the whole time, the operation itself does not wait
// again and reports the busy store at once.
void loadIdentityWaitingOnce(AppState& state) {
  // The steady clock is used because a change of the system time must not distort the measured
  // wait.
  const auto start = std::chrono::steady_clock::now();
  loadSenderIdentity(state);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Both signs are needed. With a timeout of 5000 ms, an empty identity after 5000 ms sets the
  // timeout to 0, but an empty one after 20 ms leaves it, since the store was then not waited for
  // to the end.
  if (state.sender.fromText.empty() &&
      waited >= std::chrono::milliseconds(state.storeBusyTimeoutMs))
    state.storeBusyTimeoutMs = 0;
}

// Only for a warning: a directory that cannot be read is not said to lack
// the store (opening it tells the reason).
bool holdsMerrowStore(const std::string& dir) {
  const auto found = platform::listFiles(dir, store::kStoreFileName, true);
  return !found || !found->empty();
}

// Maps an operation to its step. get-messages and sync also take front, because the newsgroup
// selection is set on the command line's own Ui and not on the operation's.
Outcome runStep(AppState& state, CliUi& front, Ui& ui, Operation operation,
                const SelectionOptions& selection) {
  switch (operation) {
    case Operation::GetMessages:
      // The last argument is false here and true in syncSteps: only the sync round asks for the
      // last selection first.
      return getMessagesStep(state, front, ui, selection, false);
    case Operation::Send:
      return sendStep(state, ui);
    case Operation::FetchReplies:
      return fetchRepliesStep(state, ui);
    case Operation::LoadReplies:
      return loadRepliesStep(state, ui);
    case Operation::Reconcile:
      return reconcileStep(state, ui);
    case Operation::Sync:
      return syncSteps(state, front, ui, selection);
    case Operation::Setup:
      // Setup runs through setupStep from runCommandLine, so arriving here with it counts as a
      // problem.
      break;
  }
  return Outcome::Problem;
}

}  // namespace

Outcome setupStep(AppState& state, Ui& ui, const SetupOptions& options) {
  // Setup writes a new settings file: one that cannot be read is told, and
  // what it held is chosen again from the options.
  if (const platform::Result<SettingsFile> read = readSettingsFile(state); !read)
    ui.printProblem(read.reason());
  SetupChoice choice;
  choice.merrowText = options.merrowdir;
  choice.rcomText = options.rcomdir ? *options.rcomdir : state.settings.rcomdir;
  choice.link = state.settings.link;
  if (options.link) choice.link = *options.link == "mount" ? LinkKind::Mount : LinkKind::Rcom;
  choice.mountText = options.mount ? *options.mount : state.settings.mountdir;
  choice.model = modelOf(state.settings);
  choice.driveflag = state.settings.driveflag;
  if (const auto model = setupModel(options)) {
    choice.model = model;
    // Choosing a model selects its first drive, as in the dialog.
    choice.driveflag = 1;
  }
  if (options.drive) {
    if (choice.model && static_cast<std::size_t>(*options.drive) > choice.model->drives.size()) {
      ui.messageBox("The palmtop model of the settings has " +
                        std::to_string(choice.model->drives.size()) + " drives; --drive " +
                        std::to_string(*options.drive) +
                        " is not one of them. Nothing was changed.",
                    kSetupTitle, BoxIcon::Stop);
      return Outcome::Problem;
    }
    choice.driveflag = *options.drive;
  }
  if (const platform::Status applied = applySetup(state, choice); !applied) {
    ui.messageBox(applied.reason(), kSetupTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  const std::string& dir = state.settings.merrowdir;
  if (!platform::isDirectory(dir))
    ui.messageBox("Warning: the database directory " + dir +
                      " does not exist; the settings were written, but no operation can read "
                      "the store until it holds merrow.mdb.",
                  kSetupTitle, BoxIcon::Exclamation);
  else if (!holdsMerrowStore(dir))
    ui.messageBox("Warning: the database directory " + dir +
                      " holds no merrow.mdb; the settings were written, but no operation can "
                      "read the store until it does.",
                  kSetupTitle, BoxIcon::Exclamation);
  return Outcome::Done;
}

Outcome printGroupList(AppState& state, Ui& ui, std::string_view title) {
  std::vector<std::string> groups;
  std::vector<store::TableCounts> counts;
  std::vector<bool> present;
  state.iniCursor.setBusyTimeout(state.storeBusyTimeoutMs);
  state.iniCursor.setDatabasePath(state.storePath);
  state.iniCursor.setRecordSource(std::string(store::kIniInfo));
  const platform::Status iniOpened = state.iniCursor.open();
  platform::Result<std::vector<std::string>> listed =
      iniOpened ? loadGroupList(state.iniCursor)
                : platform::Result<std::vector<std::string>>(iniOpened);
  state.iniCursor.close();
  if (!listed) {
    ui.messageBox(listed.reason(), title, BoxIcon::Stop);
    return Outcome::Problem;
  }
  groups = std::move(*listed);
  platform::Result<std::unique_ptr<store::Database>> opened =
      store::Database::open(state.storePath, state.storeBusyTimeoutMs);
  if (!opened) {
    ui.messageBox(opened.reason(), title, BoxIcon::Stop);
    return Outcome::Problem;
  }
  const store::Database& db = **opened;
  for (const auto& group : groups) {
    const std::string table = store::tableNameFromGroup(group);
    const platform::Result<store::TablePresence> presence = db.hasTable(table);
    if (!presence) {
      state.iniCursor.close();
      ui.messageBox(presence.reason(), title, BoxIcon::Stop);
      return Outcome::Problem;
    }
    const bool has = *presence == store::TablePresence::Present;
    present.push_back(has);
    if (!has) {
      counts.push_back(store::TableCounts{});
      continue;
    }
    // A table that cannot be counted stops the listing with the store's sentence.
    platform::Result<store::TableCounts> counted = db.countRecords(table);
    if (!counted) {
      state.iniCursor.close();
      ui.messageBox(counted.reason(), title, BoxIcon::Stop);
      return Outcome::Problem;
    }
    counts.push_back(*counted);
  }
  if (groups.empty()) {
    ui.printLine("The store lists no subscribed newsgroup.");
    return Outcome::Done;
  }
  ui.printLine("Subscribed newsgroups (unread of total messages):");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!present[i]) {
      ui.printLine("   " + groups[i] + "   (no table in the store)");
      continue;
    }
    ui.printLine("   " + groups[i] + "   " + std::to_string(counts[i].unread) + " of " +
                 std::to_string(counts[i].records));
  }
  return Outcome::Done;
}

Outcome syncSteps(AppState& state, CliUi& front, Ui& ui, const SelectionOptions& options) {
  struct Step {
    Operation operation;
    std::function<Outcome()> run;
  };
  const std::vector<Step> steps = {
      {Operation::FetchReplies, [&] { return fetchRepliesStep(state, ui); }},
      {Operation::LoadReplies, [&] { return loadRepliesStep(state, ui); }},
      {Operation::Reconcile, [&] { return reconcileStep(state, ui); }},
      {Operation::GetMessages, [&] { return getMessagesStep(state, front, ui, options, true); }},
      {Operation::Send, [&] { return sendStep(state, ui); }},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string name(commandName(steps[i].operation));
    ui.printLine("== " + std::to_string(i + 1) + "/" + std::to_string(steps.size()) + " " + name +
                 ": " + std::string(operationCaption(steps[i].operation)) + " ==");
    const Outcome outcome = steps[i].run();
    if (outcome != Outcome::Done) {
      const char* why = outcome == Outcome::Cancelled      ? " was cancelled"
                        : outcome == Outcome::NotConnected ? " found the palmtop not connected"
                                                           : " ended with a problem";
      ui.printProblem("== sync stopped: " + name + why + "; the steps after it did not run ==");
      return outcome;
    }
  }
  ui.printLine("== sync complete ==");
  return Outcome::Done;
}

int runCommandLine(const CommandLine& line, CliUi& ui) {
  ui.setAssumeYes(line.yes);
  AppState state;
  state.programName = "merpsion-cli";
  const Operation operation = operationOf(line.command);

  if (line.command == "setup") {
    formWorkingDirectories(state, programDirectory());
    state.programName = "merpsion-cli";
    return exitStatus(runOperation(state, ui, Operation::Setup,
                                   [&](Ui& opUi) { return setupStep(state, opUi, line.setup); }));
  }
  if (!startUp(state, ui)) return kExitProblem;
  if (line.command == "list-groups") return exitStatus(printGroupList(state, ui, "MerPsion"));

  const Outcome outcome = runOperation(state, ui, operation, [&](Ui& opUi) {
    if (operation == Operation::LoadReplies || operation == Operation::Sync)
      loadIdentityWaitingOnce(state);
    const std::vector<std::string> made = makeMissingDirectories(state, opUi);
    const Outcome result = runStep(state, ui, opUi, operation, line.selection);
    if (result != Outcome::Done)
      for (const auto& dir : made) platform::removeEmptyDirectory(dir);
    return result;
  });
  // A run that did not end as it should says so on standard error, even
  // when its reason was an information box ("There may have been a problem
  // during file transfer") or a question answered Cancel.
  if (outcome != Outcome::Done && !ui.problemShown())
    ui.printProblem("merpsion-cli " + line.command + ": " + std::string(outcomeText(outcome)));
  return exitStatus(outcome);
}

}  // namespace merpsion::cli
