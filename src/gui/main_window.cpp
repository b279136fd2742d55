#include "gui/main_window.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "app/operation.h"
#include "app/sender_identity.h"
#include "app/startup.h"
#include "export/get_messages.h"
#include "gui/qt_ui.h"
#include "gui/setup_dialog.h"
#include "gui/window_kit.h"
#include "link/fetch_replies.h"
#include "link/send_files.h"
#include "reconcile/reconcile.h"
#include "replies/load_replies.h"

namespace merpsion::gui {

namespace {

// The progress area: the surface left of the buttons.
constexpr int kProgressRightTwips = 4920;

QFont progressFont() {
  return QFont("Arial", 12);
}

}  // namespace

Operations Operations::real() {
  Operations ops;
  ops.getMessages = [](AppState& s, Ui& ui) { return merpsion::getMessages(s, ui); };
  ops.sendFiles = [](AppState& s, Ui& ui, RcomRunner& r) { return sendFilesToPsion(s, ui, r); };
  ops.fetchReplies = [](AppState& s, Ui& ui, RcomRunner& r) {
    return merpsion::fetchReplies(s, ui, r);
  };
  ops.loadReplies = [](AppState& s, Ui& ui) { return merpsion::loadReplies(s, ui); };
  ops.reconcile = [](AppState& s, Ui& ui, RcomRunner& r) {
    return reconcileReadMessages(s, ui, r);
  };
  return ops;
}

MainWindow::MainWindow(AppState& state, platform::ProcessLauncher& launcher, Operations operations)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      state_(state),
      runner_(launcher),
      operations_(std::move(operations)) {
  setObjectName("MERPSION");
  setWindowTitle("MerPsion");
  setWindowIcon(programIcon());
  useLightGreyBackground(this);
  setSizeGripEnabled(false);

  auto* getMessages =
      addButton("Command4", "Get messages from Halvix database", twips(4920, 240, 3255, 375));
  send_ = addButton("Command2", "RCOM transfer of files to Psion", twips(4920, 840, 3255, 375));
  iconPicture(this, "Image1", twips(6360, 1320, 480, 480));
  fetch_ =
      addButton("Command5", "RCOM transfer of replies from Psion", twips(4920, 1920, 3255, 375));
  auto* loadReplies =
      addButton("Command6", "Load replies into Halvix database", twips(4920, 2520, 3255, 375));
  iconPicture(this, "Image4", twips(6360, 3000, 480, 480));
  auto* reconcile = addButton("Command7", "Reconcile read messages", twips(4920, 3600, 3255, 375));
  auto* setupButton = addButton("Command3", "Setup", twips(5280, 4320, 735, 495));
  iconPicture(this, "Image2", twips(6360, 4320, 480, 480));
  auto* exitButton = addButton("Command1", "Exit", twips(7200, 4320, 735, 495));

  getMessages->setDefault(true);
  send_->setEnabled(false);

  QWidget* order[] = {exitButton, send_, setupButton, getMessages, fetch_, loadReplies, reconcile};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(getMessages, &QPushButton::clicked, this, [this] {
    runCommand(Operation::GetMessages,
               [this](Ui& ui) { return operations_.getMessages(state_, ui); });
  });
  connect(send_, &QPushButton::clicked, this, [this] {
    runCommand(Operation::Send,
               [this](Ui& ui) { return operations_.sendFiles(state_, ui, runner_); });
  });
  connect(fetch_, &QPushButton::clicked, this, [this] {
    runCommand(Operation::FetchReplies,
               [this](Ui& ui) { return operations_.fetchReplies(state_, ui, runner_); });
  });
  connect(loadReplies, &QPushButton::clicked, this, [this] {
    runCommand(Operation::LoadReplies,
               [this](Ui& ui) { return operations_.loadReplies(state_, ui); });
  });
  connect(reconcile, &QPushButton::clicked, this, [this] {
    runCommand(Operation::Reconcile,
               [this](Ui& ui) { return operations_.reconcile(state_, ui, runner_); });
  });
  connect(setupButton, &QPushButton::clicked, this, [this] {
    runCommand(Operation::Setup, [this](Ui&) {
      setup_->runSetup(SetupForm::SetupCommand);
      return Outcome::Done;
    });
  });
  connect(exitButton, &QPushButton::clicked, this, &MainWindow::requestExit);

  placeInScreenCentre(this, twipsSize(8370, 5100));

  // The dialogs, loaded hidden.
  ui_ = std::make_unique<QtUi>(*this);
  setup_ = std::make_unique<SetupFlow>(state_, *ui_, this, [this](bool enabled) {
    send_->setEnabled(enabled);
    fetch_->setEnabled(enabled);
  });

  exitHandler_ = [this] {
    if (state_.operationRunning) {
      // An operation is in the middle of its work below this call: end the
      // program here, as the window promises, without unwinding into it.
      std::fflush(nullptr);
      std::_Exit(0);
    }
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
  settleWorkingDirectories(state_, programDir);
  if (!readSettingsFile(state_)) setup_->runSetup(SetupForm::FirstRun);
  if (state_.settings.merrowdir.empty()) setup_->runSetup(SetupForm::FirstRun);
  send_->setEnabled(!state_.settings.rcomdir.empty());
  finishStartup(state_);
  loadSenderIdentity(state_);
}

void MainWindow::runCommand(Operation operation, const std::function<Outcome(Ui&)>& command) {
  if (state_.operationRunning) {
    ui_->beep();  // refused: one operation at a time
    return;
  }
  OperationGuard guard(state_);
  // Holds the program directory against other processes, logs, and shows
  // what the operation throws.
  runOperation(state_, *ui_, operation, command);
}

void MainWindow::requestExit() {
  if (exitHandler_) exitHandler_();
}

void MainWindow::reject() {
  requestExit();
}

void MainWindow::clearProgressArea() {
  lines_.clear();
  openLine_.clear();
  lineOpen_ = false;
  update(0, 0, px(kProgressRightTwips), height());
}

void MainWindow::printProgressText(const QString& text, bool endLine) {
  openLine_ += text;
  lineOpen_ = true;
  if (endLine) {
    lines_ << openLine_;
    openLine_.clear();
    lineOpen_ = false;
  }
  update(0, 0, px(kProgressRightTwips), height());
}

QStringList MainWindow::progressLines() const {
  QStringList all = lines_;
  if (lineOpen_) all << openLine_;
  return all;
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.setClipRect(QRect(0, 0, px(kProgressRightTwips), height()));
  painter.setFont(progressFont());
  painter.setPen(Qt::black);
  const QFontMetrics metrics(painter.font());
  int baseline = metrics.ascent();
  for (const QString& line : progressLines()) {
    if (baseline - metrics.ascent() > height()) break;  // below the bottom edge: not visible
    painter.drawText(0, baseline, line);
    baseline += metrics.lineSpacing();
  }
}

}  // namespace merpsion::gui
