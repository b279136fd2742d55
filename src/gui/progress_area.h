// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's progress area: the lines operations print, in Arial 12 (or its like),
// read only but selectable and copyable. Long lines wrap; when the lines fill
// the area it follows the newest, and a scroll bar leads back to the others
// (it stays where the user scrolled to while they read further up).
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

namespace merpsion::gui {

class ProgressArea final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ProgressArea(QWidget* parent);

  // Erases every line; the next text starts the first line.
  void clearLines();
  // Draws text after what the current line holds; endLine moves on to the
  // start of the next line. An empty text with endLine leaves an empty line.
  void print(const QString& text, bool endLine);
  // The lines as printed, with the unfinished line, if any.
  QStringList lines() const;

  // The busy cursor over the text (the window sets its own beside it).
  void showWorking(bool working);

  // True when the last line is in view.
  bool showsLastLine() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool atEnd() const;

  QStringList lines_;
  QString openLine_;
  bool lineOpen_ = false;
};

}  // namespace merpsion::gui
