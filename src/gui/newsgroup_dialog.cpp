// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/newsgroup_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "gui/window_kit.h"

namespace merpsion::gui {

// Shows a modal list of newsgroups with two checkboxes and carries the user's choices to and from
// a NewsgroupSelection. The selector fills the list, runs the dialog and reads the controls back,
// in that order. It keeps one dialog between runs, so the checkboxes hold their last state, while
// the list is rebuilt each time. Closing by the window frame discards the dialog instead.
NewsgroupDialog::NewsgroupDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("MERREAD");
  setWindowTitle("Merread");
  setWindowIcon(programIcon());
  useLightGreyBackground(this);

  auto* label = new QLabel("Please select the newsgroups you wish to transfer", this);
  label->setObjectName("Label1");
  label->setGeometry(twips(120, 120, 7095, 375));
  label->setFont(windowFont(13.5));

  list_ = new QListWidget(this);
  list_->setObjectName("List1");
  list_->setGeometry(twips(720, 720, 4215, 4710));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);

  auto* ok = new QPushButton("&OK", this);
  ok->setObjectName("Command1");
  ok->setGeometry(twips(5640, 2280, 1095, 735));
  ok->setFont(windowFont(12));
  ok->setDefault(true);

  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("Command2");
  cancel->setGeometry(twips(5640, 3480, 1095, 375));

  iconPicture(this, "Image2", twips(5880, 5280, 480, 480));

  unreadOnly_ = new QCheckBox("&Process unread newsgroup messages only", this);
  unreadOnly_->setObjectName("Check1");
  unreadOnly_->setGeometry(twips(720, 5640, 4215, 255));
  unreadOnly_->setChecked(true);

  mail_ = new QCheckBox("&Transfer unread mail", this);
  mail_->setObjectName("Check2");
  mail_->setGeometry(twips(720, 6120, 4215, 255));
  mail_->setChecked(true);

  // Top to bottom, as the controls stand on the screen.
  setTabOrder(list_, ok);
  setTabOrder(ok, cancel);
  setTabOrder(cancel, unreadOnly_);
  setTabOrder(unreadOnly_, mail_);

  connect(ok, &QPushButton::clicked, this, &NewsgroupDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &NewsgroupDialog::reject);

  placeInScreenCentre(this, twipsSize(7305, 6705), controlsExtent(this));
}

void NewsgroupDialog::fill(const NewsgroupSelection& selection) {
  list_->clear();
  // Rows follow the order of the entries, which readBack relies on. An entry beyond the end of the
  // selected flags starts unselected: with three entries and one flag, rows 1 and 2 are off.
  for (std::size_t i = 0; i < selection.entries.size(); ++i) {
    auto* item = new QListWidgetItem(displayText(selection.entries[i]), list_);
    // Selection state belongs to the list widget, so the item must already be in the list here.
    item->setSelected(i < selection.selected.size() && selection.selected[i]);
  }
  // NoUpdate moves only the keyboard position; a plain setCurrentRow would replace the selection
  // just restored.
  if (list_->count() > 0) list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  list_->setFocus();
}

void NewsgroupDialog::readBack(NewsgroupSelection& selection) const {
  // Resizing to the entry count first gives each entry a flag, even if the old flags were fewer.
  selection.selected.assign(selection.entries.size(), false);
  for (int i = 0; i < list_->count() && static_cast<std::size_t>(i) < selection.entries.size(); ++i)
    selection.selected[static_cast<std::size_t>(i)] = list_->item(i)->isSelected();
  selection.unreadNewsOnly = unreadOnly_->isChecked();
  selection.transferMail = mail_->isChecked();
}

void NewsgroupDialog::accept() {
  // With nothing selected, OK leaves the dialog open, even if the mail box is checked.
  if (list_->selectedItems().isEmpty()) return;
  QDialog::accept();
}

void NewsgroupDialog::closeEvent(QCloseEvent* event) {
  closedByFrame_ = true;
  QDialog::closeEvent(event);  // rejects: the showing counts as cancelled
}

NewsgroupSelector::NewsgroupSelector(QWidget* parent)
    : parent_(parent), dialog_(std::make_unique<NewsgroupDialog>(parent)) {}

NewsgroupSelector::~NewsgroupSelector() = default;

bool NewsgroupSelector::select(NewsgroupSelection& selection) {
  if (!dialog_) dialog_ = std::make_unique<NewsgroupDialog>(parent_);
  dialog_->fill(selection);
  const bool confirmed = dialog_->exec() == QDialog::Accepted;
  // Tested before readBack, so a frame close leaves the caller's selection untouched.
  if (dialog_->closedByFrame()) {
    dialog_.reset();  // unloaded: the next run starts from the initial state
    return false;
  }
  // Cancel also gets here: the choices are stored although the result is false.
  dialog_->readBack(selection);
  return confirmed;
}

}  // namespace merpsion::gui
