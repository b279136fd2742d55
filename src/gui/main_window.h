// MERPSION, the main window: one button per operation, "Setup" and "Exit",
// and the progress area on the window's surface left of the buttons.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/operation.h"
#include "app/outcome.h"
#include "app/ui.h"
#include "link/rcom_runner.h"

class QPushButton;

namespace merpsion::gui {

class QtUi;
class SetupFlow;

// The operations behind the buttons; the real ones unless a test gives others.
struct Operations {
  std::function<Outcome(AppState&, Ui&)> getMessages;
  std::function<Outcome(AppState&, Ui&, RcomRunner&)> sendFiles;
  std::function<Outcome(AppState&, Ui&, RcomRunner&)> fetchReplies;
  std::function<Outcome(AppState&, Ui&)> loadReplies;
  std::function<Outcome(AppState&, Ui&, RcomRunner&)> reconcile;

  static Operations real();
};

class MainWindow : public QDialog {
  Q_OBJECT

 public:
  // Creates the window hidden, with the newsgroup selection and the setup
  // dialog loaded hidden beside it.
  MainWindow(AppState& state, platform::ProcessLauncher& launcher,
             Operations operations = Operations::real());
  ~MainWindow() override;

  // Start-up from showing the window to the sender identity: the working
  // directories under programDir, the settings file or the first-run setup,
  // the send button's state, the store path and the Psion drive letter.
  void startUp(const std::string& programDir);

  // What "Exit", Esc and the close box do; by default the program ends at
  // once, also in the middle of an operation.
  void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

  QtUi& ui() { return *ui_; }
  SetupFlow& setup() { return *setup_; }

  // The progress area.
  void clearProgressArea();
  void printProgressText(const QString& text, bool endLine);
  QStringList progressLines() const;  // with the unfinished line, if any

  void reject() override;  // Esc and the close box

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* addButton(const char* name, const char* caption, const QRect& geometry);
  // Runs one command unless another is running (then a beep, nothing else).
  void runCommand(Operation operation, const std::function<Outcome(Ui&)>& command);
  void requestExit();

  AppState& state_;
  RcomRunner runner_;
  Operations operations_;
  std::unique_ptr<QtUi> ui_;
  std::unique_ptr<SetupFlow> setup_;
  std::function<void()> exitHandler_;
  QPushButton* send_ = nullptr;
  QPushButton* fetch_ = nullptr;
  QStringList lines_;
  QString openLine_;
  bool lineOpen_ = false;
};

}  // namespace merpsion::gui
