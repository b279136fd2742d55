// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/progress_area.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "gui/window_kit.h"

namespace merpsion::gui {

namespace {

// What a line shows: a line break inside a printed text would start a line
// of the view that is none of the printed ones, so it shows as a blank.
QString shownText(QString text) {
  for (QChar& c : text)
    if (c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = ' ';
  return text;
}

}  // namespace

ProgressArea::ProgressArea(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // In the window's tab order, last, and by a click: Ctrl+A, Ctrl+C, and the
  // arrow keys with Shift to select.
  setFocusPolicy(Qt::StrongFocus);
  document()->setDocumentMargin(0);
  setFont(windowFont(12));
  // Black text on the window's grey, as if drawn on the window's surface.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, QColor(192, 192, 192));
  colours.setColor(QPalette::Text, Qt::black);
  setPalette(colours);
}

void ProgressArea::clearLines() {
  lines_.clear();
  openLine_.clear();
  lineOpen_ = false;
  clear();
}

void ProgressArea::print(const QString& text, bool endLine) {
  const bool follow = atEnd();

  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  if (!lineOpen_ && !lines_.isEmpty()) end.insertBlock();
  end.insertText(shownText(text));

  openLine_ += text;
  lineOpen_ = true;
  if (endLine) {
    lines_ << openLine_;
    openLine_.clear();
    lineOpen_ = false;
  }
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool ProgressArea::atEnd() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ProgressArea::resizeEvent(QResizeEvent* event) {
  const bool follow = atEnd();
  QPlainTextEdit::resizeEvent(event);
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList ProgressArea::lines() const {
  QStringList all = lines_;
  if (lineOpen_) all << openLine_;
  return all;
}

void ProgressArea::showWorking(bool working) {
  viewport()->setCursor(working ? Qt::BusyCursor : Qt::IBeamCursor);
}

bool ProgressArea::showsLastLine() const {
  const QTextBlock last = document()->lastBlock();
  const QRectF shown = blockBoundingGeometry(last).translated(contentOffset());
  return shown.top() >= 0 && shown.bottom() <= viewport()->height() + 0.5;
}

}  // namespace merpsion::gui
