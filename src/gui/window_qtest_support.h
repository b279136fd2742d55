// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the window tests: answering modal dialogs from a timer (with a
// deadline, so that a test never hangs), measuring the event loop's longest
// pause, quieting the offscreen platform's
// one harmless warning, finding controls and checking a window's table of
// controls, and reading and writing small files.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>

#include "gui/window_kit.h"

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

// How long the event loop goes without a turn: a timer due every
// millisecond notes the longest gap between two of its firings while the
// meter runs (the work of an operation between two of its yields, and what
// the turn itself then handles). A measure for benchmarks, never a limit
// that a test asserts.
class PauseMeter {
 public:
  PauseMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
  }
  void start() {
    longestNs_ = 0;
    turns_ = 0;
    since_.start();
    timer_.start();
  }
  // The gap since the last turn counts too.
  void stop() {
    turn();
    timer_.stop();
  }
  double longestMs() const { return static_cast<double>(longestNs_) / 1e6; }
  long turns() const { return turns_; }

 private:
  void turn() {
    longestNs_ = std::max(longestNs_, since_.nsecsElapsed());
    since_.restart();
    ++turns_;
  }

  QTimer timer_;
  QElapsedTimer since_;
  qint64 longestNs_ = 0;
  long turns_ = 0;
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

// The control of that objectName and type, or null.
template <class T>
T* control(QWidget* window, const char* name) {
  return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// One row of a window's table of controls: the control's objectName, the
// text it shows (a caption, a label, a frame's title, a text box's or combo
// box's text; nullptr: not checked) and its place and size in twips.
struct ControlRow {
  const char* name;
  const char* text;
  QRect twips;
};

// A caption as it shows: the "&" before an access key is not drawn ("&&"
// draws one "&").
inline QString withoutAccessKey(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

// The text a control shows, by its kind; "" for a control without one.
inline QString shownText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return withoutAccessKey(button->text());
  if (auto* frame = qobject_cast<QGroupBox*>(w)) return frame->title();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  return {};
}

// True when every control of the table is in the window, in its place and
// showing its text; each difference fails the running test where it is found.
[[nodiscard]] inline bool hasControls(QWidget* window, std::initializer_list<ControlRow> rows) {
  for (const ControlRow& row : rows) {
    auto* w = control<QWidget>(window, row.name);
    if (!QTest::qVerify(w != nullptr, row.name, "no such control", __FILE__, __LINE__))
      return false;
    const QRect& t = row.twips;
    if (!QTest::qCompare(w->geometry(), twips(t.x(), t.y(), t.width(), t.height()), row.name,
                         "its place in twips", __FILE__, __LINE__))
      return false;
    if (row.text &&
        !QTest::qCompare(shownText(w), QString(row.text), row.name, "its text", __FILE__, __LINE__))
      return false;
  }
  return true;
}

// True when every button of the window itself (not of a dialog it owns) has
// an access key and no two share one; each fault fails the running test.
[[nodiscard]] inline bool hasDistinctAccessKeys(QWidget* window) {
  QMap<QChar, QString> keys;
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    if (button->window() != window) continue;
    const QString caption = button->text();
    const qsizetype amp = caption.indexOf('&');
    const QString name = button->objectName();
    if (!QTest::qVerify(amp >= 0 && amp + 1 < caption.size(), qPrintable(name), "has no access key",
                        __FILE__, __LINE__))
      return false;
    const QChar key = caption[amp + 1].toLower();
    if (!QTest::qVerify(!keys.contains(key), qPrintable(name + " and " + keys.value(key)),
                        "share an access key", __FILE__, __LINE__))
      return false;
    keys.insert(key, name);
  }
  return true;
}

// Writes bytes to a new file at path.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
