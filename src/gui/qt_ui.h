// The desktop program's Ui: progress on the main window, Qt message boxes,
// the system beep, yielding to the event loop now and then, the newsgroup
// selection dialog, and waiting for a child process without freezing.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/ui.h"

namespace merpsion::gui {

class MainWindow;
class NewsgroupSelector;

class QtUi final : public Ui {
 public:
  // The newsgroup selection dialog is loaded here, hidden.
  explicit QtUi(MainWindow& window);
  ~QtUi() override;

  using Ui::messageBox;

  void clearProgress() override;
  void printProgress(const std::vector<std::string>& items, bool endLine) override;
  BoxAnswer messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                       BoxButtons buttons) override;
  void beep() override;
  void yield() override;
  bool selectNewsgroups(NewsgroupSelection& selection) override;
  void waitForChild(platform::ChildProcess& child) override;

  NewsgroupSelector& selector() { return *selector_; }
  int beepCount() const { return beeps_; }

 private:
  MainWindow& window_;
  std::unique_ptr<NewsgroupSelector> selector_;
  QElapsedTimer sinceYield_;
  int beeps_ = 0;
};

}  // namespace merpsion::gui
