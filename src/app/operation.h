// SPDX-License-Identifier: GPL-3.0-or-later
// One operation at a time per program directory, and the log of what each
// did. Both front ends run every operation through runOperation: it takes the
// program directory's lock before anything else of the operation happens,
// keeps the operation's name in the lock file so that a second process can
// say who holds the directory, writes the operation's start, every progress
// line and message box, and its outcome to merpsion.log, and lets the lock go
// at the end (the system lets it go when the process dies).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/operation_log.h"
#include "app/outcome.h"
#include "app/ui.h"

namespace merpsion {

inline constexpr std::string_view kLockFile = "merpsion.lock";

enum class Operation { Setup, GetMessages, Send, FetchReplies, LoadReplies, Reconcile, Sync };

// The command line's name of an operation ("get-messages") and the window's
// caption ("Get messages from Halvix database").
std::string_view commandName(Operation operation);
std::string_view operationCaption(Operation operation);

// Runs body as one operation of state.programDir. When another process holds
// the directory, waits up to state.directoryLockWaitMs (yielding meanwhile),
// then shows one message box naming the operation that holds it and returns
// Problem without running body: nothing has changed. body gets the Ui it
// must use, which forwards to ui and logs; an exception from body is shown
// in a message box and counts as a problem.
Outcome runOperation(AppState& state, Ui& ui, Operation operation,
                     const std::function<Outcome(Ui&)>& body);

// The Ui an operation talks through inside runOperation: everything goes on to
// the front end's Ui; each progress line and message box (with its answer) is
// appended to the log too, and so is each note (which only the log gets), and a confirmed newsgroup
// selection is kept as the last run's (merpsion.sel).
class OperationUi final : public Ui {
 public:
  OperationUi(Ui& front, OperationLog& log, std::string programDir);
  ~OperationUi() override;

  using Ui::messageBox;
  void clearProgress() override;
  void printProgress(const std::vector<std::string>& items, bool endLine) override;
  void printProblem(std::string_view text) override;
  void logNote(std::string_view text) override;
  BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                       BoxButtons buttons) override;
  void beep() override;
  void progressAmount(std::uint64_t done, std::uint64_t total) override;
  void yield() override;
  bool selectNewsgroups(NewsgroupSelection& selection) override;
  void waitForChild(platform::ChildProcess& child) override;

  // Logs a progress line that was begun but not ended.
  void endOpenLine();

 private:
  Ui& front_;
  OperationLog& log_;
  std::string programDir_;
  std::string openLine_;
  bool lineOpen_ = false;
};

}  // namespace merpsion
