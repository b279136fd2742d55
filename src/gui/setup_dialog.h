// SPDX-License-Identifier: GPL-3.0-or-later
// MERSETUP, the setup dialog, and the setup flow around it in its two forms:
// the first-run form of start-up and the form of the main window's "Setup".
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/setup.h"
#include "app/ui.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace merpsion::gui {

class DirectoryBrowser;

class SetupDialog : public QDialog {
  Q_OBJECT

 public:
  SetupDialog(Ui& ui, DirectoryBrowser& browser, QWidget* parent = nullptr);

  QLineEdit* merrowText() const { return text1_; }
  QLineEdit* rcomText() const { return text2_; }
  QLineEdit* mountText() const { return text3_; }
  void chooseLink(LinkKind link);
  LinkKind chosenLink() const;
  QComboBox* driveList() const { return combo_; }

  // Selects the model's option and fills the drive list with its entries
  // (the first selected); nullptr: no option selected, the list kept.
  void chooseModel(PsionModel model);
  PsionModel chosenModel() const;
  // Selects the entry at driveflag (from 1); none when it does not fit.
  void selectDrive(int driveflag);
  // The selected entry's position from 1; 0 when none is (for example after
  // the user typed into the text part).
  int driveflag() const;

  bool closedByFrame() const { return closedByFrame_; }

  void accept() override;  // OK: only with a database directory

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fillDrives(PsionModel model);
  void browse(QLineEdit* target, const char* pattern);

  Ui& ui_;
  DirectoryBrowser& browser_;
  QLineEdit* text1_;
  QLineEdit* text2_;
  QLineEdit* text3_;
  QRadioButton* rcomOption_;
  QRadioButton* mountOption_;
  std::vector<QRadioButton*> options_;  // one a model of the table, in its order
  QComboBox* combo_;
  bool closedByFrame_ = false;
};

enum class SetupForm { FirstRun, SetupCommand };

// runSetup: fills the dialog from the current settings, shows it modally and
// takes a confirmed showing into the settings and the settings file. The
// dialog is created hidden with the flow and again after its close box.
class SetupFlow {
 public:
  // rcomButtons enables or disables the main window's two link buttons
  // (the Setup-command form only).
  SetupFlow(AppState& state, Ui& ui, QWidget* parent, std::function<void(bool)> rcomButtons);
  ~SetupFlow();

  void runSetup(SetupForm form);

  SetupDialog* dialog() const { return dialog_.get(); }
  DirectoryBrowser& browser() { return *browser_; }

 private:
  AppState& state_;
  Ui& ui_;
  QWidget* parent_;
  std::function<void(bool)> rcomButtons_;
  std::unique_ptr<DirectoryBrowser> browser_;
  std::unique_ptr<SetupDialog> dialog_;
};

}  // namespace merpsion::gui
