// SPDX-License-Identifier: GPL-3.0-or-later
// A Ui for tests: keeps every progress line and message box, answers OK/Cancel
// questions from a script, and makes the newsgroup selection from a callback.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/ui.h"

namespace merpsion::testing {

struct RecordedBox {
  std::string text;
  std::string title;
  BoxIcon icon;
  BoxButtons buttons;
};

class RecordingUi : public Ui {
 public:
  // The progress area's lines as they stand (cleared by clearProgress).
  std::vector<std::string> lines;
  // Every message box shown, in order.
  std::vector<RecordedBox> boxes;
  // Every note for the log, in order.
  std::vector<std::string> notes;
  // Answers for OK/Cancel boxes, taken from the front; OK when empty.
  std::deque<BoxAnswer> answers;
  int beeps = 0;
  int yields = 0;
  int clears = 0;
  // The newsgroup selection; by default confirms what the caller prepared.
  std::function<bool(NewsgroupSelection&)> selector;
  // Called on every yield, for tests that act in the middle of an operation.
  std::function<void()> onYield;

  void clearProgress() override;
  void printProgress(const std::vector<std::string>& items, bool endLine) override;
  BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                       BoxButtons buttons) override;
  using Ui::messageBox;
  void logNote(std::string_view text) override { notes.emplace_back(text); }
  void beep() override { ++beeps; }
  void yield() override;
  bool selectNewsgroups(NewsgroupSelection& selection) override;

  // "TITLE: TEXT" of every box, as the command-line twin prints them.
  std::vector<std::string> boxLines() const;

 private:
  bool lineOpen_ = false;
};

}  // namespace merpsion::testing
