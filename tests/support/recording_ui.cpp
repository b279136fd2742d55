// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/recording_ui.h"

namespace merpsion::testing {

void RecordingUi::clearProgress() {
  lines.clear();
  // Without this reset, a printProgress after a clear in mid-line would call back() on an empty
  // vector.
  lineOpen_ = false;
  ++clears;
}

void RecordingUi::printProgress(const std::vector<std::string>& items, bool endLine) {
  // An open line is continued: {"a"} with endLine false, then {"b"} with true, leaves one line
  // "ab".
  if (!lineOpen_) lines.emplace_back();
  for (const auto& item : items) lines.back() += item;
  lineOpen_ = !endLine;
}

BoxAnswer RecordingUi::messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                                  BoxButtons buttons) {
  boxes.push_back({std::string(text), std::string(title), icon, buttons});
  // An Ok-only box takes nothing from answers, so a scripted answer waits for the next box with a
  // choice.
  if (buttons == BoxButtons::Ok || answers.empty()) return BoxAnswer::Ok;
  const BoxAnswer a = answers.front();
  answers.pop_front();
  return a;
}

void RecordingUi::yield() {
  ++yields;
  // The count is raised first, so the callback sees this yield included.
  if (onYield) onYield();
}

bool RecordingUi::selectNewsgroups(NewsgroupSelection& selection) {
  return selector ? selector(selection) : true;
}

std::vector<std::string> RecordingUi::boxLines() const {
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.title + ": " + b.text);
  return out;
}

}  // namespace merpsion::testing
