// SPDX-License-Identifier: GPL-3.0-or-later
// MERREAD, the newsgroup selection: the user picks the groups and the two
// options of one export run. Loaded hidden at start-up and kept, so the tick
// boxes keep their state between runs; its close box unloads it (and the
// next run starts with both ticked).
#pragma once

#include <QDialog>
#include <memory>

#include "app/newsgroup_selection.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace merpsion::gui {

class NewsgroupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NewsgroupDialog(QWidget* parent = nullptr);

  // List1 from the selection's entries and selected flags.
  void fill(const NewsgroupSelection& selection);
  // The selected entries and the two tick boxes into the selection.
  void readBack(NewsgroupSelection& selection) const;

  bool closedByFrame() const { return closedByFrame_; }

  void accept() override;  // OK: only with at least one entry selected

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QListWidget* list_;
  QCheckBox* unreadOnly_;
  QCheckBox* mail_;
  bool closedByFrame_ = false;
};

// Shows the selection modally, loading the dialog again when its close box
// unloaded it. Returns false when the user cancelled.
class NewsgroupSelector {
 public:
  explicit NewsgroupSelector(QWidget* parent);
  ~NewsgroupSelector();

  bool select(NewsgroupSelection& selection);
  NewsgroupDialog* dialog() const { return dialog_.get(); }

 private:
  QWidget* parent_;
  std::unique_ptr<NewsgroupDialog> dialog_;
};

}  // namespace merpsion::gui
