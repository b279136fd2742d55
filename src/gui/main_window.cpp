// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main_window.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "app/operation.h"
#include "app/sender_identity.h"
#include "app/startup.h"
#include "export/get_messages.h"
#include "gui/progress_area.h"
#include "gui/qt_ui.h"
#include "gui/setup_dialog.h"
#include "gui/window_kit.h"
#include "link/fetch_replies.h"
#include "link/rcom_link.h"
#include "link/send_files.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reconcile/reconcile.h"
#include "replies/load_replies.h"

namespace merpsion::gui {

namespace {

// The progress area: the surface left of the buttons.
constexpr int kProgressRightTwips = 4920;
// The progress bar under it: its margin on every side and its height.
constexpr int kBarMarginTwips = 120;
constexpr int kBarHeightTwips = 255;

}  // namespace

Operations Operations::real() {
  Operations ops;
  ops.getMessages = [](AppState& s, Ui& ui) { return merpsion::getMessages(s, ui); };
  ops.sendFiles = [](AppState& s, Ui& ui, Link& r) { return sendFilesToPsion(s, ui, r); };
  ops.fetchReplies = [](AppState& s, Ui& ui, Link& r) { return merpsion::fetchReplies(s, ui, r); };
  ops.loadReplies = [](AppState& s, Ui& ui) { return merpsion::loadReplies(s, ui); };
  ops.reconcile = [](AppState& s, Ui& ui, Link& r) { return reconcileReadMessages(s, ui, r); };
  return ops;
}

MainWindow::MainWindow(AppState& state, platform::ProcessLauncher& launcher, Operations operations)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      state_(state),
      launcher_(launcher),
      operations_(std::move(operations)) {
  setObjectName("MERPSION");
  setWindowTitle("MerPsion");
  setWindowIcon(programIcon());
  useLightGreyBackground(this);
  setSizeGripEnabled(false);

  progress_ = new ProgressArea(this);
  progress_->setObjectName("ProgressArea");
  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar");
  bar_->hide();
  placeProgress();

  // The access keys: G, F, P, L, R, S and x.
  auto* getMessages =
      addButton("Command4", "&Get messages from Halvix database", twips(4920, 240, 3255, 375));
  send_ = addButton("Command2", "RCOM transfer of &files to Psion", twips(4920, 840, 3255, 375));
  iconPicture(this, "Image1", twips(6360, 1320, 480, 480));
  fetch_ =
      addButton("Command5", "RCOM transfer of re&plies from Psion", twips(4920, 1920, 3255, 375));
  auto* loadReplies =
      addButton("Command6", "&Load replies into Halvix database", twips(4920, 2520, 3255, 375));
  iconPicture(this, "Image4", twips(6360, 3000, 480, 480));
  auto* reconcile = addButton("Command7", "&Reconcile read messages", twips(4920, 3600, 3255, 375));
  auto* setupButton = addButton("Command3", "&Setup", twips(5280, 4320, 735, 495));
  iconPicture(this, "Image2", twips(6360, 4320, 480, 480));
  auto* exitButton = addButton("Command1", "E&xit", twips(7200, 4320, 735, 495));

  getMessages->setDefault(true);
  send_->setEnabled(false);

  // The buttons top to bottom (Setup before Exit, left to right), then the
  // progress area, whose lines can be selected and copied from the keyboard.
  QWidget* order[] = {getMessages, send_,       fetch_,     loadReplies,
                      reconcile,   setupButton, exitButton, progress_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(getMessages, &QPushButton::clicked, this, [this] {
    runCommand(Operation::GetMessages,
               [this](Ui& ui) { return operations_.getMessages(state_, ui); });
  });
  connect(send_, &QPushButton::clicked, this, [this] {
    runCommand(
        Operation::Send,
        [this](Ui& ui) { return operations_.sendFiles(state_, ui, *makeLink(state_, launcher_)); },
        Working::Busy, LinkLeftovers::WorkFiles);
  });
  connect(fetch_, &QPushButton::clicked, this, [this] {
    runCommand(
        Operation::FetchReplies,
        [this](Ui& ui) {
          return operations_.fetchReplies(state_, ui, *makeLink(state_, launcher_));
        },
        Working::Busy, LinkLeftovers::WorkFiles);
  });
  connect(loadReplies, &QPushButton::clicked, this, [this] {
    runCommand(Operation::LoadReplies,
               [this](Ui& ui) { return operations_.loadReplies(state_, ui); });
  });
  connect(reconcile, &QPushButton::clicked, this, [this] {
    runCommand(
        Operation::Reconcile,
        [this](Ui& ui) { return operations_.reconcile(state_, ui, *makeLink(state_, launcher_)); },
        Working::Busy, LinkLeftovers::WorkFilesAndReturnedLists);
  });
  connect(setupButton, &QPushButton::clicked, this, [this] {
    runCommand(
        Operation::Setup,
        [this](Ui&) {
          setup_->runSetup(SetupForm::SetupCommand);
          return Outcome::Done;
        },
        Working::Quiet);
  });
  connect(exitButton, &QPushButton::clicked, this, &MainWindow::requestExit);

  placeInScreenCentre(this, twipsSize(8370, 5100), controlsExtent(this, progress_));

  // The dialogs, loaded hidden.
  ui_ = std::make_unique<QtUi>(*this);
  setup_ = std::make_unique<SetupFlow>(state_, *ui_, this, [this](bool enabled) {
    send_->setEnabled(enabled);
    fetch_->setEnabled(enabled);
  });

  exitHandler_ = [this] {
    hide();
    QCoreApplication::quit();
  };
}

MainWindow::~MainWindow() {
  // The dialogs are the window's children; let their owners go first.
  setup_.reset();
  ui_.reset();
}

QPushButton* MainWindow::addButton(const char* name, const char* caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  button->setGeometry(geometry);
  return button;
}

void MainWindow::startUp(const std::string& programDir) {
  show();
  // A directory that cannot be made is told now; each step that needs it
  // says so again when it runs.
  if (const platform::Status made = settleWorkingDirectories(state_, programDir); !made)
    tellStartupProblem(state_, *ui_, made.reason(), BoxIcon::Exclamation);
  // The first-run setup: once when there is no settings file, once when the
  // file names no database directory. Cancelled, it is not shown again: one
  // message says what is missing, and the window stays for Setup or Exit.
  // A file that cannot be read is told, and counts as one that names no
  // database directory.
  const platform::Result<SettingsFile> read = readSettingsFile(state_);
  if (!read) tellStartupProblem(state_, *ui_, read.reason(), BoxIcon::Exclamation);
  const bool hadFile = read.value_or(SettingsFile::Read) == SettingsFile::Read;
  if (!hadFile || state_.settings.merrowdir.empty()) setup_->runSetup(SetupForm::FirstRun);
  if (state_.settings.merrowdir.empty())
    ui_->messageBox(kNeedsDatabaseDirectory, "MerPsion Setup", BoxIcon::Exclamation);
  send_->setEnabled(linkIsSetUp(state_.settings));
  finishStartup(state_);
  loadSenderIdentity(state_);
}

void MainWindow::runCommand(Operation operation, const std::function<Outcome(Ui&)>& command,
                            Working working, LinkLeftovers leftovers) {
  if (state_.operationRunning) {
    ui_->beep();  // refused: one operation at a time
    return;
  }
  {
    OperationGuard guard(state_);
    // However the operation ends: the cursor and the bar as before it.
    struct WorkingShown {
      MainWindow& window;
      bool on;
      ~WorkingShown() {
        if (on) window.showWorking(false);
      }
    } shown{*this, working == Working::Busy};
    if (shown.on) showWorking(true);
    // Holds the program directory against other processes, logs, and shows
    // what the operation throws; a link run ended by Exit ends it quietly.
    runOperation(state_, *ui_, operation, [&](Ui& ui) {
      try {
        return command(ui);
      } catch (const LinkRunEnded&) {
        removeLinkLeftovers(leftovers);
        return Outcome::Cancelled;
      }
    });
  }
  if (exitAfterOperation_) requestExit();
}

void MainWindow::removeLinkLeftovers(LinkLeftovers leftovers) {
  // What the ended run may have half written. The palmtop still holds every
  // file it was copying from: nothing was deleted there before the copies
  // were checked. The program is ending, quietly: a file that stays is
  // removed again by the next run of its step, which says so when it cannot
  // and does not run on it.
  const auto remove = [](const std::string& path) { (void)platform::removeFile(path); };
  const std::string& work = state_.workDir;
  remove(platform::joinPath(work, kCommandFileName));
  for (const char* name : kListingFiles) remove(platform::joinPath(work, name));
  for (std::size_t i = 0; i < 3; ++i) remove(platform::joinPath(work, rcomFetchListingName(i)));
  remove(platform::joinPath(work, kLinkErrorFileName));
  const std::string staging = platform::joinPath(work, kReplyStagingDir);
  // A link in the staging directory's place goes itself; where it leads is
  // left alone.
  if (platform::isSymbolicLink(staging)) {
    remove(staging);
  } else {
    // Only tidying: a staging directory that cannot be read stays, and the
    // next fetch says why it cannot use it.
    for (const std::string& name : platform::listFiles(staging, "*", false).value_or({}))
      remove(platform::joinPath(staging, name));
    platform::removeEmptyDirectory(staging);
  }
  if (leftovers == LinkLeftovers::WorkFilesAndReturnedLists) {
    for (std::string_view name : kReturnedLists)
      remove(platform::joinPath(state_.incomingDir, std::string(name)));
  }
}

void MainWindow::requestExit() {
  if (state_.operationRunning) {
    // The operation ends first, then the program (runCommand comes back
    // here): a link program's run is ended at once and the operation stops
    // there; an export, a load or a reconcile of the store comes to its end,
    // as each writes all or nothing. The window goes at once and shows
    // nothing more.
    exitAfterOperation_ = true;
    ui_->endOperation();
    hide();
    return;
  }
  exitAfterOperation_ = false;
  if (exitHandler_) exitHandler_();
}

void MainWindow::reject() {
  requestExit();
}

void MainWindow::clearProgressArea() {
  progress_->clearLines();
}

void MainWindow::printProgressText(const QString& text, bool endLine) {
  progress_->print(text, endLine);
}

QStringList MainWindow::progressLines() const {
  return progress_->lines();
}

void MainWindow::showProgressAmount(std::uint64_t done, std::uint64_t total) {
  if (total == 0) {
    bar_->setRange(0, 0);
  } else {
    // The bar counts in int: a larger total is counted in larger steps.
    const std::uint64_t step = total / static_cast<std::uint64_t>(INT_MAX) + 1;
    const int maximum = static_cast<int>(total / step);
    const int value = static_cast<int>(std::min(done, total) / step);
    if (bar_->minimum() != 0 || bar_->maximum() != maximum) bar_->setRange(0, maximum);
    // The bar paints itself at once, the whole window with it, at each value
    // that moves it (an export's hundred groups a hundred times): it takes
    // the value now and is painted at the event loop's next turn instead.
    bar_->setUpdatesEnabled(false);
    bar_->setValue(value);
    bar_->setUpdatesEnabled(true);  // which asks for that painting
  }
  if (bar_->isHidden()) {
    bar_->show();
    placeProgress();
  }
}

void MainWindow::hideProgressAmount() {
  if (bar_->isHidden()) return;
  bar_->hide();
  bar_->setRange(0, 100);
  bar_->reset();
  placeProgress();
}

void MainWindow::showWorking(bool working) {
  if (working) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
    hideProgressAmount();
  }
  progress_->showWorking(working);
}

void MainWindow::placeProgress() {
  const int barRoom = bar_->isHidden() ? 0 : px(kBarHeightTwips + 2 * kBarMarginTwips);
  progress_->setGeometry(0, 0, px(kProgressRightTwips), std::max(0, height() - barRoom));
  bar_->setGeometry(px(kBarMarginTwips), height() - px(kBarMarginTwips + kBarHeightTwips),
                    px(kProgressRightTwips - 2 * kBarMarginTwips), px(kBarHeightTwips));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placeProgress();
}

}  // namespace merpsion::gui
