// Helpers for the window tests: answering modal dialogs from a timer (with a
// deadline, so that a test never hangs), and quieting the offscreen
// platform's one harmless warning.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

namespace merpsion::gui::testing {

// Arm before the action that opens a modal window: once one is up, the
// handler runs with it from inside the window's own event loop. When the
// deadline passes first, the window is closed and timedOut() says so.
class ModalCloser {
 public:
  // besides: a modal window already up (the one the handler of an outer
  // closer is answering), left alone.
  explicit ModalCloser(std::function<void(QWidget*)> handler,
                       std::chrono::milliseconds deadline = std::chrono::seconds(5),
                       const QWidget* besides = nullptr)
      : handler_(std::move(handler)), deadline_(deadline), besides_(besides) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  bool seen() const { return seen_; }
  bool timedOut() const { return timedOut_; }

 private:
  QWidget* modal() const {
    QWidget* open = QApplication::activeModalWidget();
    return open == besides_ ? nullptr : open;
  }
  void tick() {
    QWidget* open = modal();
    if (open && !seen_) {
      seen_ = true;
      handler_(open);
      open = modal();
    }
    if (seen_ && !open) {
      timer_.stop();
      return;
    }
    if (deadline_.hasExpired()) {
      timer_.stop();
      timedOut_ = true;
      if (auto* dialog = qobject_cast<QDialog*>(open))
        dialog->reject();
      else if (open)
        open->close();
    }
  }

  std::function<void(QWidget*)> handler_;
  QDeadlineTimer deadline_;
  const QWidget* besides_;
  QTimer timer_;
  bool seen_ = false;
  bool timedOut_ = false;
};

// Drops the offscreen plugin's "does not support propagateSizeHints()".
inline void quietOffscreenWarnings() {
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains("propagateSizeHints")) return;
        if (previous) previous(type, context, message);
      });
}

}  // namespace merpsion::gui::testing

namespace merpsion::gui::testing {

// The control of that objectName and type, or null.
template <class T>
T* control(QWidget* window, const char* name) {
  return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace merpsion::gui::testing

namespace merpsion::gui::testing {

// The names of the window's controls that take focus by Tab, in tab order
// (a cycle), starting with first.
inline QStringList tabOrder(QWidget* window, const QString& first) {
  QStringList names;
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && window->isAncestorOf(w))
      names << w->objectName();
  const qsizetype start = names.indexOf(first);
  if (start > 0) names = names.mid(start) + names.mid(0, start);
  return names;
}

}  // namespace merpsion::gui::testing
