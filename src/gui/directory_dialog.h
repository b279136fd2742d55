// SPDX-License-Identifier: GPL-3.0-or-later
// MERDIR, the directory browser of the setup dialog: drive list, directory
// list and the files that match one name, and the chosen directory as text.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "store/store.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace merpsion::gui {

class DirectoryDialog : public QDialog {
  Q_OBJECT

 public:
  // Starts at startDir (the program directory).
  explicit DirectoryDialog(const QString& startDir, QWidget* parent = nullptr);

  void setPattern(const QString& pattern);
  QString chosenText() const;
  QString path() const { return path_; }  // the directory Dir1 shows
  bool closedByFrame() const { return closedByFrame_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillDrives();
  void chooseDrive(int index);
  void setPath(const QString& dir);  // Dir1 opens dir
  void openDirItem(QListWidgetItem* item);
  void refreshFiles();

  QListWidget* files_;
  QComboBox* drives_;
  QListWidget* dirs_;
  QLineEdit* text_;
  QString path_;
  QString pattern_ = QString::fromLatin1(store::kStoreFileName);
  bool closedByFrame_ = false;
};

// browseDirectory: the dialog is created on first use and kept (hidden)
// between showings, so each one opens where the last ended; its close box
// destroys it.
class DirectoryBrowser {
 public:
  // startDir (the program directory) is read when the dialog is created.
  DirectoryBrowser(QWidget* parent, const std::string& startDir);
  ~DirectoryBrowser();

  // The text of Text1 as a path, or nothing when the user cancelled.
  std::optional<std::string> browseDirectory(const std::string& pattern);
  DirectoryDialog* dialog() const { return dialog_.get(); }

 private:
  QWidget* parent_;
  const std::string& startDir_;
  std::unique_ptr<DirectoryDialog> dialog_;
};

}  // namespace merpsion::gui
