// SPDX-License-Identifier: GPL-3.0-or-later
// MERPSION, the main window: one button per operation, "Setup" and "Exit",
// and left of the buttons the progress area with a progress bar under it.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/operation.h"
#include "app/outcome.h"
#include "app/ui.h"
#include "link/link.h"
#include "platform/result.h"

class QProgressBar;
class QPushButton;

namespace merpsion::gui {

// Said once at start-up when the first-run setup was cancelled.
inline constexpr char kNeedsDatabaseDirectory[] =
    "MerPsion needs a database directory: the directory that holds the offline reader's "
    "store merrow.mdb. Choose it with Setup; until then no operation can read the store.";

class ProgressArea;
class QtUi;
class SetupFlow;

// The operations behind the buttons; the real ones unless a test gives others.
struct Operations {
  std::function<Outcome(AppState&, Ui&)> getMessages;
  std::function<Outcome(AppState&, Ui&, Link&)> sendFiles;
  std::function<Outcome(AppState&, Ui&, Link&)> fetchReplies;
  std::function<Outcome(AppState&, Ui&)> loadReplies;
  std::function<Outcome(AppState&, Ui&, Link&)> reconcile;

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
  void startUp(const platform::Result<std::string>& programDir);

  // How the program ends after "Exit", Esc or the close box: by default the
  // window hides and the event loop ends. In the middle of an operation the
  // window hides at once, a link program's run is ended, and the handler
  // runs once the operation has returned.
  void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

  QtUi& ui() { return *ui_; }
  const std::string& programDirectory() const { return state_.programDir; }
  const platform::Clock& clock() const { return *state_.clock; }
  SetupFlow& setup() { return *setup_; }

  // The progress area.
  void clearProgressArea();
  void printProgressText(const QString& text, bool endLine);
  QStringList progressLines() const;  // with the unfinished line, if any

  // The progress bar: done of total, or moving when total is 0. Shown from
  // the first amount of an operation until the operation ends.
  void showProgressAmount(std::uint64_t done, std::uint64_t total);
  void hideProgressAmount();

  void reject() override;  // Esc and the close box

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* addButton(const char* name, const char* caption, const QRect& geometry);
  // Busy: the busy cursor (and the progress bar) until the command ends.
  enum class Working { Busy, Quiet };
  // What a link program's run ended by Exit may leave half written: the
  // command file, the listings and the staged replies in the work directory,
  // and for a reconcile also the lists it was copying into the incoming one.
  enum class LinkLeftovers { WorkFiles, WorkFilesAndReturnedLists };
  // Runs one command unless another is running (then a beep, nothing else).
  void runCommand(Operation operation, const std::function<Outcome(Ui&)>& command,
                  Working working = Working::Busy,
                  LinkLeftovers leftovers = LinkLeftovers::WorkFiles);
  void removeLinkLeftovers(LinkLeftovers leftovers);
  void requestExit();
  // The busy cursor on; off with the progress bar hidden and reset.
  void showWorking(bool working);
  void placeProgress();

  AppState& state_;
  platform::ProcessLauncher& launcher_;
  Operations operations_;
  std::unique_ptr<QtUi> ui_;
  std::unique_ptr<SetupFlow> setup_;
  std::function<void()> exitHandler_;
  QPushButton* send_ = nullptr;
  QPushButton* fetch_ = nullptr;
  ProgressArea* progress_ = nullptr;
  QProgressBar* bar_ = nullptr;
  bool exitAfterOperation_ = false;
};

}  // namespace merpsion::gui
