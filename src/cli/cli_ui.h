// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line twin's user interface: progress lines on standard output
// exactly as the window shows them, a message box as one line "TITLE: TEXT",
// OK/Cancel questions asked on the terminal. Problems (a message box with the
// stop or the exclamation icon, a step that failed) go to standard error, so
// that a script that throws the progress away still sees them.
#pragma once

#include <cstdio>
#include <functional>

#include "app/ui.h"

namespace merpsion::cli {

class CliUi final : public Ui {
 public:
  explicit CliUi(std::FILE* out = stdout, std::FILE* err = stderr, std::FILE* in = stdin);

  // --yes: every OK/Cancel question is answered OK.
  void setAssumeYes(bool yes) { assumeYes_ = yes; }
  // What the newsgroup selection gives (the options of get-messages).
  void setSelector(std::function<bool(NewsgroupSelection&)> selector) {
    selector_ = std::move(selector);
  }

  void clearProgress() override {}
  void printProgress(const std::vector<std::string>& items, bool endLine) override;
  void printProblem(std::string_view text) override;
  BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                       BoxButtons buttons) override;
  using Ui::messageBox;
  void beep() override {}
  void yield() override {}
  bool selectNewsgroups(NewsgroupSelection& selection) override;

  // Whether anything went to standard error yet.
  bool problemShown() const { return problemShown_; }

 private:
  // Ends a progress line left open, so that a problem starts a line of its own.
  void endOpenLine();

  std::FILE* out_;
  std::FILE* err_;
  std::FILE* in_;
  bool assumeYes_ = false;
  bool lineOpen_ = false;
  bool problemShown_ = false;
  std::function<bool(NewsgroupSelection&)> selector_;
};

}  // namespace merpsion::cli
