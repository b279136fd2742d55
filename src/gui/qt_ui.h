// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's Ui: progress on the main window, Qt message boxes,
// the system beep, yielding to the event loop now and then, the newsgroup
// selection dialog, and waiting for a child process without freezing.
// Once the program is ending it shows nothing more and ends a waited-for
// child.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>

#include "app/ui.h"

namespace merpsion::gui {

class MainWindow;
class NewsgroupSelector;

// Thrown out of waitForChild once Exit has ended the link program: the
// operation that waited stops there, before it takes the half-done run's
// files for a finished one.
class LinkRunEnded final : public std::exception {
 public:
  const char* what() const noexcept override { return "The link program was ended by Exit."; }
};

class QtUi final : public Ui {
 public:
  // The newsgroup selection dialog is loaded here, hidden.
  explicit QtUi(MainWindow& window);
  ~QtUi() override;

  using Ui::messageBox;

  void clearProgress() override;
  void printProgress(const std::vector<std::string>& items, bool endLine) override;
  void progressAmount(std::uint64_t done, std::uint64_t total) override;
  BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                       BoxButtons buttons) override;
  void beep() override;
  void yield() override;
  bool selectNewsgroups(NewsgroupSelection& selection) override;
  void waitForChild(platform::ChildProcess& child) override;

  // The program is ending: the child waited for is ended (and one waited
  // for later at once) and waitForChild throws LinkRunEnded; no box or
  // dialog is shown any more (a question is answered Cancel, the newsgroup
  // selection cancelled).
  void endOperation();

  NewsgroupSelector& selector() { return *selector_; }
  int beepCount() const { return beeps_; }

 private:
  // Runs the event loop until the child has ended or the program is ending.
  void waitUntilEnded(platform::ChildProcess& child);

  MainWindow& window_;
  std::unique_ptr<NewsgroupSelector> selector_;
  QElapsedTimer sinceYield_;
  int beeps_ = 0;
  bool ending_ = false;
  QPointer<QEventLoop> childWait_;
};

}  // namespace merpsion::gui
