// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of merpsion-cli. The command line is read whole first
// (readCommandLine): a usage error (status 2) is found before any settings
// file is needed. Each command then runs in the program directory (the
// current directory) and returns the exit status below.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/outcome.h"
#include "app/setup.h"
#include "cli/cli_ui.h"

namespace merpsion::cli {

class UsageError : public std::runtime_error {
 public:
  // command: the command whose usage goes with the error, "" for the whole usage.
  UsageError(const std::string& what, std::string command = {})
      : std::runtime_error(what), command_(std::move(command)) {}
  const std::string& command() const { return command_; }

 private:
  std::string command_;
};

using Args = std::vector<std::string>;

// The newsgroup selection options of get-messages and sync.
struct SelectionOptions {
  std::vector<std::string> groups;  // --group NAME, in the order given
  bool allGroups = false;
  bool noMail = false;
  bool includeReadNews = false;
  bool given() const { return !groups.empty() || allGroups || noMail || includeReadNews; }
};

struct SetupOptions {
  std::string merrowdir;
  std::optional<std::string> rcomdir;
  std::optional<std::string> model;  // a model's name in the table of models
  std::optional<int> drive;          // 0 to the most drives; the model's list is checked later
  std::optional<std::string> link;   // "rcom" or "mount"
  std::optional<std::string> mount;  // where the palmtop is mounted
};

struct CommandLine {
  enum class Kind { Run, Help, Version };
  Kind kind = Kind::Run;
  std::string command;  // for Help: the command asked about, or "" for all
  bool yes = false;
  SelectionOptions selection;
  SetupOptions setup;
};

// Reads the arguments after the program's name. Throws UsageError.
CommandLine readCommandLine(const Args& args);
// The model --model names; nullptr when not given.
PsionModel setupModel(const SetupOptions& options);

// The whole usage, and the help of one command (its synopsis, what it does,
// its options).
std::string usageText();
std::string commandHelp(std::string_view command);
// "usage: merpsion-cli COMMAND ..." of one command.
std::string commandUsage(std::string_view command);

// The exit statuses, for scripts that branch on them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitProblem = 1;  // ended with a problem, or could not run
inline constexpr int kExitUsage = 2;    // found before any settings file is read
inline constexpr int kExitCancelled = 3;
inline constexpr int kExitNotConnected = 4;

int exitStatus(Outcome outcome);

// The commands. setup reads no settings first; list-groups reads the store
// and holds no lock; every other command runs as one operation (see
// runOperation) on a started-up state.
int runCommandLine(const CommandLine& line, CliUi& ui);

// The steps an operation runs, on a started-up state, each through ui (the
// operation's Ui); front is the command line's own Ui, whose selection the
// get-messages step sets.
Outcome getMessagesStep(AppState& state, CliUi& front, Ui& ui, const SelectionOptions& options,
                        bool lastSelectionFirst);
Outcome sendStep(AppState& state, Ui& ui);
Outcome fetchRepliesStep(AppState& state, Ui& ui);
Outcome loadRepliesStep(AppState& state, Ui& ui);
Outcome reconcileStep(AppState& state, Ui& ui);
Outcome syncSteps(AppState& state, CliUi& front, Ui& ui, const SelectionOptions& options);
Outcome setupStep(AppState& state, Ui& ui, const SetupOptions& options);

// The subscribed newsgroups with their unread and total counts, one line
// each under a heading; Problem (in a message box titled title) when the
// store cannot be read.
Outcome printGroupList(AppState& state, Ui& ui, std::string_view title);

}  // namespace merpsion::cli
