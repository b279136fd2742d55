// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/operation.h"

#include <chrono>
#include <thread>

#include "app/last_selection.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace merpsion {

namespace {

// Runs one operation at a time in a program directory and logs what it did. runOperation first
// takes the directory's lock, waiting a limited time, and only then opens the log and calls the
// body with an OperationUi. That object passes each call on to the front end's Ui and writes
// progress, problems, notes and boxes to the log. Progress pieces collect in openLine_ until the
// line ends, so whatever else is logged must end the open line first.
constexpr std::string_view kTitle = "MerPsion";
// How often a held program directory is tried again.
constexpr std::chrono::milliseconds kLockRetry{50};

// Who runs what: "\"Load replies into Halvix database\" (merpsion-cli
// load-replies, process 1234, since 2026-12-22 10:42:01 +0100)", or "(the
// MerPsion window, process ...)".
std::string holderText(const AppState& state, Operation operation) {
  // "merpsion", the default programName, is taken as the window; another name is followed by the
  // command it runs.
  const std::string who = state.programName == "merpsion"
                              ? std::string("the MerPsion window")
                              : state.programName + " " + std::string(commandName(operation));
  std::string text = "\"";
  text += operationCaption(operation);
  text += "\" (" + who + ", process " + std::to_string(platform::currentProcessId()) + ", since " +
          logTimestamp(state.clock->now()) + ")";
  return text;
}

std::string busyText(const std::string& programDir, const std::string& holder) {
  // The holder's note can be empty, and then the box speaks of another operation in general.
  const std::string who = holder.empty() ? "another MerPsion operation" : holder;
  return "The program directory " + programDir + " is busy: " + who +
         " is running there. Nothing was done; try again when it has ended.";
}

}  // namespace

std::string_view commandName(Operation operation) {
  switch (operation) {
    case Operation::Setup:
      return "setup";
    case Operation::GetMessages:
      return "get-messages";
    case Operation::Send:
      return "send";
    case Operation::FetchReplies:
      return "fetch-replies";
    case Operation::LoadReplies:
      return "load-replies";
    case Operation::Reconcile:
      return "reconcile";
    case Operation::Sync:
      break;
  }
  // Sync leaves the switch by break, so the function returns a name on every path without a
  // default case.
  return "sync";
}

std::string_view operationCaption(Operation operation) {
  switch (operation) {
    case Operation::Setup:
      return "Setup";
    case Operation::GetMessages:
      return "Get messages from Halvix database";
    case Operation::Send:
      return "RCOM transfer of files to Psion";
    case Operation::FetchReplies:
      return "RCOM transfer of replies from Psion";
    case Operation::LoadReplies:
      return "Load replies into Halvix database";
    case Operation::Reconcile:
      return "Reconcile read messages";
    case Operation::Sync:
      break;
  }
  return "Sync (fetch and load replies, reconcile, get messages, send)";
}

Outcome runOperation(AppState& state, Ui& ui, Operation operation,
                     const std::function<Outcome(Ui&)>& body) {
  const std::string lockPath = platform::joinPath(state.programDir, kLockFile);
  const std::string name(commandName(operation));
  const std::string self =
      state.programName + " (process " + std::to_string(platform::currentProcessId()) + ")";

  // Declared before the log and the OperationUi, so it is destroyed after them and the outcome
  // line is written with the lock still held.
  platform::FileLock lock;
  platform::Result<platform::FileLock::Attempt> attempt = lock.tryLock(lockPath);
  // A steady clock keeps the wait the same length when the system time is changed. With the
  // default 3000 ms and a 50 ms pause there are at most about 60 further tries; a wait of 0 leaves
  // just the first.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(state.directoryLockWaitMs);
  // Only a held directory is tried again; an attempt that failed for another reason ends the loop
  // at once.
  while (attempt == platform::FileLock::Attempt::HeldElsewhere &&
         std::chrono::steady_clock::now() < deadline) {
    ui.yield();
    std::this_thread::sleep_for(kLockRetry);
    attempt = lock.tryLock(lockPath);
  }
  // True for a failed attempt, which brings its own reason, and for a directory still held, whose
  // note names the holder.
  if (!(attempt == platform::FileLock::Attempt::Taken)) {
    const std::string text = !attempt ? attempt.reason() + " Nothing was done."
                                      : busyText(state.programDir, platform::lockNote(lockPath));
    // Opened without rotation: the lock is not ours, so the log must not be moved aside under the
    // process that holds it. The refusal is only appended.
    OperationLog refused(state.programDir, *state.clock, false);
    refused.write(name + ": not run by " + self + ": " + text);
    ui.messageBox(text, kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  // The note only names the holder to a second process; the lock is what
  // keeps it out, so a note that cannot be written costs the name alone.
  (void)lock.writeNote(holderText(state, operation));

  OperationLog log(state.programDir, *state.clock, true);
  log.write(name + ": started by " + self);
  OperationUi operationUi(ui, log, state.programDir);
  Outcome outcome = Outcome::Problem;
  try {
    outcome = body(operationUi);
  } catch (const std::exception& e) {
    // Shown through operationUi rather than ui, so that the log gets the box too, after any
    // progress line still open.
    operationUi.messageBox(e.what(), kTitle, BoxIcon::Stop);
    outcome = Outcome::Problem;
  }
  // A body may return or throw in the middle of a line; its text has to come before the outcome.
  operationUi.endOpenLine();
  log.write(name + ": " + std::string(outcomeText(outcome)));
  return outcome;
}

OperationUi::OperationUi(Ui& front, OperationLog& log, std::string programDir)
    : front_(front), log_(log), programDir_(std::move(programDir)) {}

// Writes nothing itself, so a line still open is lost unless endOpenLine is called before.
OperationUi::~OperationUi() = default;

void OperationUi::clearProgress() {
  endOpenLine();
  front_.clearProgress();
}

// The front end gets the pieces at once, the log only whole lines: "a", "b" without an end and
// then "c" with one are logged as "| abc".
void OperationUi::printProgress(const std::vector<std::string>& items, bool endLine) {
  front_.printProgress(items, endLine);
  for (const auto& item : items) openLine_ += item;
  lineOpen_ = true;
  if (endLine) endOpenLine();
}

void OperationUi::printProblem(std::string_view text) {
  endOpenLine();
  front_.printProblem(text);
  log_.write("| " + std::string(text));
}

void OperationUi::logNote(std::string_view text) {
  endOpenLine();
  front_.logNote(text);
  log_.write("note: " + std::string(text));
}

// The flag, not the text, tells whether a line is open, so an ended empty line is logged as well.
void OperationUi::endOpenLine() {
  if (!lineOpen_) return;
  log_.write("| " + openLine_);
  openLine_.clear();
  lineOpen_ = false;
}

BoxAnswer OperationUi::messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                                  BoxButtons buttons) {
  endOpenLine();
  // The entry is written after the box is answered, so its time is that of the answer.
  const BoxAnswer answer = front_.messageBox(text, title, icon, buttons);
  std::string entry = "box \"" + std::string(title) + "\": " + std::string(text);
  if (buttons == BoxButtons::OkCancel)
    entry += answer == BoxAnswer::Ok ? " (answered OK)" : " (answered Cancel)";
  log_.write(entry);
  return answer;
}

void OperationUi::beep() {
  front_.beep();
}

void OperationUi::progressAmount(std::uint64_t done, std::uint64_t total) {
  front_.progressAmount(done, total);
}

void OperationUi::yield() {
  front_.yield();
}

// A cancelled selection returns before anything is saved. One confirmed without a group leaves the
// earlier file in place, and a failed save only prints a line, as the run itself can go on.
bool OperationUi::selectNewsgroups(NewsgroupSelection& selection) {
  if (!front_.selectNewsgroups(selection)) return false;
  bool any = false;
  for (std::size_t i = 0; i < selection.selected.size() && i < selection.entries.size(); ++i)
    any = any || selection.selected[i];
  if (any) {
    if (const platform::Status kept = saveLastSelection(programDir_, selection); !kept)
      printLine("   The selection was not kept for the next sync: " + kept.reason());
  }
  return true;
}

void OperationUi::waitForChild(platform::ChildProcess& child) {
  front_.waitForChild(child);
}

}  // namespace merpsion
