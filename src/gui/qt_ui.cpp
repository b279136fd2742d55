// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/qt_ui.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>

#include "app/last_selection.h"
#include "app/operation_log.h"
#include "gui/main_window.h"
#include "gui/newsgroup_dialog.h"
#include "gui/window_kit.h"
#include "platform/process.h"

namespace merpsion::gui {

namespace {

// Pending events are handled at most this often during long work.
constexpr qint64 kYieldIntervalMs = 30;
// How often a child without an exit descriptor is looked at.
constexpr int kChildCheckIntervalMs = 100;
// How long a child asked to end may take before it is killed.
constexpr std::chrono::milliseconds kChildEndGrace(2000);

QMessageBox::Icon boxIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Stop:
      return QMessageBox::Critical;
    case BoxIcon::Exclamation:
      return QMessageBox::Warning;
    case BoxIcon::Information:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

QtUi::QtUi(MainWindow& window)
    : window_(window), selector_(std::make_unique<NewsgroupSelector>(&window)) {
  // Started here so that the first yield() measures from a valid time.
  sinceYield_.start();
}

// Defined where NewsgroupSelector is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
QtUi::~QtUi() = default;

void QtUi::clearProgress() {
  window_.clearProgressArea();
}

void QtUi::printProgress(const std::vector<std::string>& items, bool endLine) {
  QString text;
  for (const std::string& item : items) text += displayText(item);
  window_.printProgressText(text, endLine);
}

void QtUi::progressAmount(std::uint64_t done, std::uint64_t total) {
  window_.showProgressAmount(done, total);
}

BoxAnswer QtUi::messageBox(std::string_view text, std::string_view title, BoxIcon icon,
                           BoxButtons buttons) {
  if (ending_) return buttons == BoxButtons::OkCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
  // With a dialog already open, the box belongs to that dialog and is shown above it, not behind
  // it.
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = &window_;
  const auto standard =
      buttons == BoxButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
  QMessageBox box(boxIcon(icon), displayText(title), displayText(text), standard, parent);
  box.setObjectName("MessageBox");
  box.setWindowIcon(programIcon());
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(buttons == BoxButtons::OkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  const int answer = box.exec();
  // ending_ is read again because exec() ran events; if the program began ending meanwhile, even
  // OK counts as Cancel.
  return answer == QMessageBox::Ok && !ending_ ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

void QtUi::beep() {
  ++beeps_;
  QApplication::beep();
}

void QtUi::yield() {
  if (sinceYield_.elapsed() < kYieldIntervalMs) return;
  QCoreApplication::processEvents();
  // Restarted after the events, so time spent handling them does not count towards the next 30 ms.
  sinceYield_.restart();
}

bool QtUi::selectNewsgroups(NewsgroupSelection& selection) {
  if (ending_) return false;
  // The groups of the last run (this window's or the command line's) are
  // selected again where the store still lists them; the tick boxes are the
  // dialog's own.
  // One that cannot be read is told and logged, and the dialog shows its
  // first selection.
  const platform::Result<std::optional<LastSelection>> kept =
      loadLastSelection(window_.programDirectory());
  if (!kept) {
    printProblem(kept.reason());
    OperationLog(window_.programDirectory(), window_.clock(), false).write("| " + kept.reason());
  } else if (*kept) {
    applyLastSelection(selection, **kept);
  }
  return selector_->select(selection) && !ending_;
}

void QtUi::endOperation() {
  ending_ = true;
  // childWait_ is a QPointer and turns null when the loop is destroyed, so a call outside a wait
  // does nothing here.
  if (childWait_) childWait_->quit();
}

void QtUi::waitForChild(platform::ChildProcess& child) {
  // The bar moves while the program runs; its amount is not known.
  window_.showProgressAmount(0, 0);
  if (!ending_) waitUntilEnded(child);
  window_.hideProgressAmount();
  // A child that finished by itself counts as a normal end even while the program is ending, and
  // nothing is thrown.
  if (ending_ && !child.finished()) {
    child.terminate(kChildEndGrace);
    throw LinkRunEnded();
  }
}

void QtUi::waitUntilEnded(platform::ChildProcess& child) {
  if (child.finished()) return;
  QEventLoop loop;
  childWait_ = &loop;
  QTimer timer;
  timer.setInterval(kChildCheckIntervalMs);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (child.finished()) loop.quit();
  });
  std::unique_ptr<QSocketNotifier> notifier;
  const int fd = child.exitNotifier();
  if (fd >= 0) {
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
      if (child.finished()) {
        loop.quit();
      } else {  // readable but not ended: look now and then instead
        // The descriptor stays readable, so an enabled notifier would fire again and again; the
        // 100 ms timer takes over.
        notifier->setEnabled(false);
        timer.start();
      }
    });
  } else {
    timer.start();
  }
  // The child may have ended between the first look and the notifier.
  QTimer::singleShot(0, &loop, [&] {
    // quit() has no effect before exec() has started, so this look is made from inside the loop.
    if (child.finished()) loop.quit();
  });
  loop.exec();
}

}  // namespace merpsion::gui
