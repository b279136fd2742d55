// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_ui.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/text.h"

namespace merpsion::cli {

namespace {

// Puts progress, problems and questions on the three streams given at construction. Progress may
// stop in mid-line; lineOpen_ remembers that, and endOpenLine closes the line before a problem or
// message box is written. Output is flushed after each piece, so the two output streams keep their
// order when they share a terminal.
void writeLine(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

}  // namespace

CliUi::CliUi(std::FILE* out, std::FILE* err, std::FILE* in) : out_(out), err_(err), in_(in) {}

void CliUi::endOpenLine() {
  if (!lineOpen_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  lineOpen_ = false;
}

void CliUi::printProgress(const std::vector<std::string>& items, bool endLine) {
  for (const auto& item : items) std::fwrite(item.data(), 1, item.size(), out_);
  lineOpen_ = !endLine;
  if (endLine) std::fputc('\n', out_);
  std::fflush(out_);
}

void CliUi::printProblem(std::string_view text) {
  endOpenLine();
  writeLine(err_, text);
  problemShown_ = true;
}

BoxAnswer CliUi::messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                            BoxButtons buttons) {
  endOpenLine();
  const std::string line = std::string(title) + ": " + std::string(text);
  if (icon == BoxIcon::Information) {
    writeLine(out_, line);
  } else {
    writeLine(err_, line);
    problemShown_ = true;
  }
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  if (assumeYes_) return BoxAnswer::Ok;
  // With nobody to ask, the question counts as Cancel. Going through printProblem also sets
  // problemShown_, which an information box alone does not.
  if (!platform::isTerminal(in_)) {
    printProblem("(no terminal to answer on: cancelled; use --yes to answer OK)");
    return BoxAnswer::Cancel;
  }
  std::fputs("OK or Cancel? [o/c] ", out_);
  std::fflush(out_);
  char answer[64] = {};
  // End of input counts as Cancel. Only the first character decides, in either case: "OK" and
  // "yes" give OK, an empty line gives Cancel.
  if (!std::fgets(answer, sizeof answer, in_)) return BoxAnswer::Cancel;
  const char c = platform::asciiLower(answer[0]);
  return (c == 'o' || c == 'y') ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

bool CliUi::selectNewsgroups(NewsgroupSelection& selection) {
  if (!selector_) return true;  // the first showing: first group, both boxes ticked
  return selector_(selection);
}

}  // namespace merpsion::cli
