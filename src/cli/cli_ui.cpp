// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_ui.h"

#include "platform/console.h"
#include "platform/text.h"

namespace merpsion::cli {

CliUi::CliUi(std::FILE* out, std::FILE* in) : out_(out), in_(in) {}

void CliUi::printProgress(const std::vector<std::string>& items, bool endLine) {
  for (const auto& item : items) std::fwrite(item.data(), 1, item.size(), out_);
  if (endLine) std::fputc('\n', out_);
  std::fflush(out_);
}

BoxAnswer CliUi::messageBox(std::string_view text, std::string_view title, BoxIcon,
                            BoxButtons buttons) {
  std::fprintf(out_, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(out_);
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  if (assumeYes_) return BoxAnswer::Ok;
  if (!platform::isTerminal(in_)) {
    std::fputs("(no terminal to answer on: cancelled; use --yes to answer OK)\n", out_);
    std::fflush(out_);
    return BoxAnswer::Cancel;
  }
  std::fputs("OK or Cancel? [o/c] ", out_);
  std::fflush(out_);
  char line[64] = {};
  if (!std::fgets(line, sizeof line, in_)) return BoxAnswer::Cancel;
  const char c = platform::asciiLower(line[0]);
  return (c == 'o' || c == 'y') ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

bool CliUi::selectNewsgroups(NewsgroupSelection& selection) {
  if (!selector_) return true;  // the first showing: first group, both boxes ticked
  return selector_(selection);
}

}  // namespace merpsion::cli
