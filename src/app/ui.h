// SPDX-License-Identifier: GPL-3.0-or-later
// The interface through which operations talk to the user: progress lines,
// message boxes, the beep, yielding to pending events, and the dialogs an
// operation shows. The windows, the command-line twin and the tests each
// implement it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/newsgroup_selection.h"

namespace merpsion::platform {
class ChildProcess;
}

namespace merpsion {

enum class BoxIcon { Stop, Exclamation, Information };
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };

class Ui {
 public:
  virtual ~Ui() = default;

  // Erases the progress area and puts the print position at its top left.
  virtual void clearProgress() = 0;
  // Draws the items one after the other from the print position; when endLine
  // is true the print position moves to the start of the next line.
  virtual void printProgress(const std::vector<std::string>& items, bool endLine) = 0;
  // One whole line of progress (an empty text leaves an empty line).
  void printLine(std::string_view text) { printProgress({std::string(text)}, true); }
  // A whole line that reports a problem (a step that failed, a thing left
  // out): the windows show it as progress; the command line writes it to
  // standard error.
  virtual void printProblem(std::string_view text) { printLine(text); }
  // A sentence for the log alone: what the user need not see now but may need
  // to understand later what happened (a started program that could not be
  // tied to this process). Without a log it goes nowhere.
  virtual void logNote(std::string_view text) { (void)text; }

  virtual BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                               BoxButtons buttons) = 0;
  BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon) {
    return messageBox(text, title, icon, BoxButtons::Ok);
  }

  virtual void beep() = 0;

  // How far long work has come, for a progress bar: done of total units (the
  // tables and messages of an export, the records of a reconcile, the replies
  // of a load). A total of 0 says that work goes on but its amount is not
  // known (a link program's run). The front end resets it when the operation
  // ends; the default shows nothing.
  virtual void progressAmount(std::uint64_t done, std::uint64_t total) {
    (void)done;
    (void)total;
  }

  // Lets the user interface handle pending events during long work. Cheap to
  // call often: an implementation asks its event loop only now and then.
  virtual void yield() = 0;

  // Shows the newsgroup selection modally. The caller has filled the entries
  // and selected the first; the tick boxes are the front end's own state, kept
  // between runs. Returns false when the user cancelled.
  virtual bool selectNewsgroups(NewsgroupSelection& selection) = 0;

  // Waits until a started program has ended. The windows keep handling events
  // meanwhile (without polling); this default simply blocks.
  virtual void waitForChild(platform::ChildProcess& child);
};

}  // namespace merpsion
