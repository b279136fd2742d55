// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog and the setup flow in its two forms.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui/directory_dialog.h"
#include "gui/main_window.h"
#include "gui/setup_dialog.h"
#include "gui/window_kit.h"
#include "gui/window_qtest_support.h"
#include "link/rcom_runner.h"
#include "platform/paths.h"
#include "platform/process.h"

using merpsion::AppState;
using merpsion::gui::MainWindow;
using merpsion::gui::SetupDialog;
using merpsion::gui::SetupForm;
using merpsion::gui::testing::control;
using merpsion::gui::testing::fileBytes;
using merpsion::gui::testing::hasControls;
using merpsion::gui::testing::ModalCloser;
using merpsion::gui::testing::writeFile;

namespace {

// Gives the exact bytes of a settings file: five keys in fixed order, each line ending in CR LF.
// The tests use it both as start-up input and as the expected result of a save, so they compare
// whole files, and a changed key order, line ending or extra key fails them. For example ("m",
// "r", 80, 0, 2) ends in "screenwidth=80", "psion5flag=0", "driveflag=2".
QByteArray settingsText(const QByteArray& merrow, const QByteArray& rcom, int width, int psion5,
                        int drive) {
  return "merrowdir=" + merrow + "\r\nrcomdir=" + rcom +
         "\r\nscreenwidth=" + QByteArray::number(width) +
         "\r\npsion5flag=" + QByteArray::number(psion5) +
         "\r\ndriveflag=" + QByteArray::number(drive) + "\r\n";
}

// A started program directory whose settings name merrow/ and rcom/.
struct Started {
  // The member order matters: the paths below are built from dir, and window works on state.
  // Destruction runs backwards, so the window goes before its state and the directory is removed
  // last.
  QTemporaryDir dir;
  QByteArray merrow = QFile::encodeName(dir.filePath("merrow"));
  QByteArray rcom = QFile::encodeName(dir.filePath("rcom"));
  QString ini = dir.filePath("merpsion.ini");
  AppState state;
  MainWindow window{state, merpsion::platform::systemLauncher()};

  // Empty settings stand for the default ones (width 80, flag 0, drive 1), not for an empty file.
  // The file has to be written before startUp, which takes its settings from there. The merrow and
  // rcom directories are only named, never created.
  explicit Started(const QByteArray& settings = {}) {
    writeFile(ini, settings.isEmpty() ? settingsText(merrow, rcom, 80, 0, 1) : settings);
    window.startUp(QFile::encodeName(dir.path()).toStdString());
  }
  QPushButton* button(const char* name) { return control<QPushButton>(&window, name); }
};

// Runs the flow with handler answering the dialog; fails when it hangs.
void runSetup(MainWindow& window, SetupForm form, const std::function<void(SetupDialog*)>& answer) {
  // The closer must exist before the dialog opens, because the click or call below returns only
  // when the modal showing is over. The answer therefore has to end the showing itself, by OK,
  // Cancel, Esc or the close box.
  ModalCloser closer([&](QWidget* modal) {
    auto* dialog = qobject_cast<SetupDialog*>(modal);
    QVERIFY(dialog);
    answer(dialog);
  });
  // The Setup-command form is reached through the main window's own button, so its wiring is
  // tested too; the first-run form has no button and is called directly.
  if (form == SetupForm::SetupCommand)
    QTest::mouseClick(control<QPushButton>(&window, "Command3"), Qt::LeftButton);
  else
    window.setup().runSetup(form);
  // A failing QVERIFY returns from this helper only. The calling test is marked as failed but runs
  // on with its next statement.
  QVERIFY(closer.seen());
  QVERIFY(!closer.timedOut());
}

// The main window's Setup button is called Command3 as well, so it is the parent passed to the
// lookup that makes this one OK.
void clickOk(SetupDialog* d) {
  QTest::mouseClick(control<QPushButton>(d, "Command3"), Qt::LeftButton);
}

}  // namespace

// Qt Test runs each private slot as a test. Every test builds its own Started with its own
// temporary directory, so none depends on what another left behind, and they can run singly or in
// a new order.
class SetupDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { merpsion::gui::testing::quietOffscreenWarnings(); }

  void dialogHasItsControlsAtCreation() {
    Started s;
    SetupDialog* d = s.window.setup().dialog();
    QVERIFY(d && !d->isVisible());  // created hidden at start-up
    QCOMPARE(d->windowTitle(), QString("MerPsion Setup"));
    QCOMPARE(d->size(), QSize(466, 360));  // 6990 x 5400 twips
    // Positions and sizes are in twips, 15 to a pixel: Command4's left of 5760 is pixel 384 in the
    // 466 pixel wide dialog. They count from the parent's corner, which is why Option1 and Option4
    // can both stand at 240, 240, each in its own frame.
    QVERIFY(hasControls(d, {
                               {"Label1", "Location of MERROW.MDB: ", {240, 360, 2415, 255}},
                               {"Text1", "", {2760, 360, 3975, 285}},
                               {"Command1", "Browse", {2760, 840, 1335, 255}},
                               {"Label2", "Location of RCOM.EXE: ", {240, 1560, 2415, 255}},
                               {"Text2", "", {2760, 1560, 3975, 285}},
                               {"Command2", "Browse", {2760, 2040, 1335, 255}},
                               {"Frame1", "Psion model", {840, 2640, 1455, 1095}},
                               {"Option1", "3a/3c", {240, 240, 1095, 255}},
                               {"Option2", "Siena", {240, 480, 1095, 255}},
                               {"Option3", "Series 5", {240, 720, 1095, 255}},
                               {"Label3", "Psion drive: ", {2640, 2880, 2295, 255}},
                               {"Combo1", "Combo1", {2640, 3240, 2295, 315}},
                               {"Command4", "Cancel", {5760, 2400, 975, 495}},
                               {"Command3", "OK", {5760, 3240, 975, 495}},
                               {"Image2", "", {6000, 840, 510, 510}},
                               {"Frame2", "Link to the Psion", {240, 3840, 6495, 1095}},
                               {"Option4", "RCOM program", {240, 240, 2295, 255}},
                               {"Option5", "Palmtop mounted at", {240, 600, 2295, 255}},
                               {"Text3", "", {2640, 570, 2415, 285}},
                               {"Command5", "Browse", {5160, 570, 1095, 285}},
                           }));
    QVERIFY(merpsion::gui::testing::hasDistinctAccessKeys(d));
    // The mask drops the vertical flags, which a QLabel's alignment also carries and which would
    // make a plain comparison fail.
    QCOMPARE(control<QLabel>(d, "Label1")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(control<QLabel>(d, "Label3")->alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    auto* combo = control<QComboBox>(d, "Combo1");
    QVERIFY(combo->isEditable());
    // Option1 is already checked at creation, yet the list is empty: the entries come only with
    // chooseModel, when the flow prepares a showing.
    QCOMPARE(combo->count(), 0);
    QVERIFY(control<QRadioButton>(d, "Option1")->isChecked());
    QVERIFY(control<QPushButton>(d, "Command3")->isDefault());
    QVERIFY(!control<QLabel>(d, "Image2")->pixmap().isNull());
    // Cancel (Command4) comes before OK (Command3) in the tab order, although OK is the default
    // button.
    QCOMPARE(
        merpsion::gui::testing::tabOrder(d, "Text1"),
        (QStringList{"Text1", "Command1", "Text2", "Command2", "Option1", "Option2", "Option3",
                     "Combo1", "Command4", "Command3", "Option4", "Option5", "Text3", "Command5"}));
  }

  void modelOptionRefillsTheDriveListInBothForms() {
    for (const SetupForm form : {SetupForm::FirstRun, SetupForm::SetupCommand}) {
      // A new program directory for each form, so that the second pass does not start from the
      // settings saved by the first.
      Started s;
      QStringList entries;
      runSetup(s.window, form, [&](SetupDialog* d) {
        // OK is taken only with a database directory, and the first-run form leaves the box empty
        // here; without this line the dialog would stay open.
        if (form == SetupForm::FirstRun) d->merrowText()->setText(QFile::decodeName(s.merrow));
        QTest::mouseClick(control<QRadioButton>(d, "Option3"), Qt::LeftButton);
        auto* combo = d->driveList();
        for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
        // The current text is added behind the list's entries, so the third expected string is the
        // selected entry, not a third drive.
        entries << combo->currentText();
        clickOk(d);
      });
      QCOMPARE(entries,
               (QStringList{"Internal drive C", "Compact flash drive D", "Internal drive C"}));
      const auto& st = s.state.settings;
      // Series 5 shares the width 80 with the 3a/3c; only psion5flag tells the two apart.
      QCOMPARE(st.screenwidth, 80);
      QCOMPARE(st.psion5flag, 1);
      QCOMPARE(st.driveflag, 1);
      QCOMPARE(st.psiondrive, std::string("C"));
      // The first-run form does not fill the text boxes from the settings.
      const QByteArray rcom = form == SetupForm::FirstRun ? QByteArray() : s.rcom;
      // With an empty RCOM box, OK overwrites the directory that the file named before with an
      // empty value.
      QCOMPARE(fileBytes(s.ini), settingsText(s.merrow, rcom, 80, 1, 1));
    }
  }

  void sienaSecondEntryAndATrailingSeparator() {
    Started s;
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      // The separator at the end must not reach the settings: "x/merrow/" is saved as "x/merrow",
      // and the store path is joined from that shorter form.
      d->merrowText()->setText(QFile::decodeName(s.merrow) + "/");
      QTest::mouseClick(control<QRadioButton>(d, "Option2"), Qt::LeftButton);
      QCOMPARE(d->driveList()->count(), 2);
      // Index 1 is the second entry, and driveflag counts from 1, so 2 is saved.
      d->driveList()->setCurrentIndex(1);
      clickOk(d);
    });
    QCOMPARE(s.state.settings.screenwidth, 40);
    QCOMPARE(s.state.settings.driveflag, 2);
    QCOMPARE(s.state.settings.psiondrive, std::string("A"));
    QCOMPARE(s.state.settings.merrowdir, s.merrow.toStdString());
    QCOMPARE(s.state.storePath, merpsion::platform::joinPath(s.merrow.toStdString(), "merrow.mdb"));
    QCOMPARE(fileBytes(s.ini), settingsText(s.merrow, s.rcom, 40, 0, 2));
  }

  void typingIntoTheDriveListGivesNoDrive() {
    Started s(settingsText("m", "r", 80, 0, 2));
    // The drive letter is not in the file; start-up derives it from the model (80, 0) and
    // driveflag 2.
    QCOMPARE(s.state.settings.psiondrive, std::string("A"));
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      QCOMPARE(d->driveList()->currentText(), QString("SSD drive A"));  // from driveflag
      // With everything selected, the typed text replaces the entry's name instead of being added
      // to it. The text then belongs to no entry, so driveflag() gives 0.
      d->driveList()->lineEdit()->selectAll();
      QTest::keyClicks(d->driveList()->lineEdit(), "Drive Q");
      clickOk(d);
    });
    QCOMPARE(s.state.settings.driveflag, 0);
    QCOMPARE(s.state.settings.psiondrive, std::string("A"));  // kept
    QCOMPARE(fileBytes(s.ini), settingsText("m", "r", 80, 0, 0));
  }

  void cancelWritesNothingAndALaterOkIsTaken() {
    Started s;
    const QByteArray before = fileBytes(s.ini);
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      QCOMPARE(d->merrowText()->text(), QFile::decodeName(s.merrow));
      QCOMPARE(d->rcomText()->text(), QFile::decodeName(s.rcom));
      // Both texts and the model are changed, so that any of them slipping through Cancel would
      // show in the file or the state below.
      d->merrowText()->setText("elsewhere");
      d->rcomText()->setText("");
      QTest::mouseClick(control<QRadioButton>(d, "Option2"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(d, "Command4"), Qt::LeftButton);
    });
    QCOMPARE(fileBytes(s.ini), before);
    QCOMPARE(s.state.settings.merrowdir, s.merrow.toStdString());
    QCOMPARE(s.state.settings.screenwidth, 80);
    QCOMPARE(s.state.storePath, merpsion::platform::joinPath(s.merrow.toStdString(), "merrow.mdb"));
    // The RCOM box was emptied before Cancel, but the link buttons follow only a confirmed
    // showing.
    QVERIFY(s.button("Command2")->isEnabled());

    // Esc is Cancel too, and so is Enter while Cancel has the focus.
    runSetup(s.window, SetupForm::SetupCommand,
             [&](SetupDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QCOMPARE(fileBytes(s.ini), before);
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      // The changed text is what makes a mistake visible: if Enter reached the default button OK
      // instead of the focused Cancel, "elsewhere" would be saved.
      d->merrowText()->setText("elsewhere");
      auto* cancel = control<QPushButton>(d, "Command4");
      cancel->setFocus();
      QTest::keyClick(cancel, Qt::Key_Return);
    });
    QCOMPARE(fileBytes(s.ini), before);

    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      d->merrowText()->setText("elsewhere");
      clickOk(d);
    });
    QCOMPARE(s.state.settings.merrowdir, std::string("elsewhere"));
    QCOMPARE(s.state.storePath, merpsion::platform::joinPath("elsewhere", "merrow.mdb"));
    // Only merrowdir differs from the start. The RCOM text emptied and the Siena option chosen in
    // the first, cancelled showing are gone, because each Setup command fills the dialog from the
    // settings again.
    QCOMPARE(fileBytes(s.ini), settingsText("elsewhere", s.rcom, 80, 0, 1));
  }

  void theCloseBoxCancelsAndTheNextSetupGetsAFreshDialog() {
    Started s;
    const QByteArray before = fileBytes(s.ini);
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      d->merrowText()->setText("elsewhere");
      // close() sends the same close event as the frame's close box, which Cancel does not; this
      // is what makes the flow drop the dialog.
      d->close();
    });
    QCOMPARE(fileBytes(s.ini), before);
    QVERIFY(s.window.setup().dialog() == nullptr);  // destroyed
    // The values are taken out of the handler and checked afterwards. They start as values that
    // fail the checks, so a handler that never ran cannot pass.
    SetupDialog* second = nullptr;
    QString merrowShown;
    bool model3a = false;
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      second = d;
      merrowShown = d->merrowText()->text();
      model3a = control<QRadioButton>(d, "Option1")->isChecked();
      clickOk(d);
    });
    // After OK the dialog lives on in the flow, so its pointer is still good here. It is not
    // compared with the destroyed dialog's address, which a new object may get again.
    QVERIFY(second && second == s.window.setup().dialog());
    QCOMPARE(merrowShown, QFile::decodeName(s.merrow));
    QVERIFY(model3a);
  }

  void rcomButtonsFollowRcomdirAfterSetup() {
    Started s(settingsText("m", "", 80, 0, 1));
    QVERIFY(!s.button("Command2")->isEnabled());  // start-up: send only
    QVERIFY(s.button("Command5")->isEnabled());
    // OK without any change is enough to turn both buttons off, whereas start-up with the same
    // empty rcomdir had left Command5 on.
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) { clickOk(d); });
    QVERIFY(!s.button("Command2")->isEnabled());
    QVERIFY(!s.button("Command5")->isEnabled());
    QVERIFY(fileBytes(s.ini).contains("\r\nrcomdir=\r\n"));
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      d->rcomText()->setText("rcom");
      clickOk(d);
    });
    QVERIFY(s.button("Command2")->isEnabled());
    QVERIFY(s.button("Command5")->isEnabled());

    // The first-run form leaves the buttons alone.
    runSetup(s.window, SetupForm::FirstRun, [&](SetupDialog* d) {
      // The dialog is the one from the showing before, and this form does not refill its boxes:
      // the database directory is still there for OK, and the old RCOM text has to be cleared by
      // hand.
      d->rcomText()->setText("");
      clickOk(d);
    });
    QVERIFY(s.button("Command5")->isEnabled());
  }

  // "Palmtop mounted at" with a directory: saved beside the RCOM keys, which
  // stay; the link buttons work without an RCOM directory; the next Setup
  // shows the choice again, and going back to RCOM keeps the directory.
  void theMountedLinkIsChosenSavedAndShownAgain() {
    Started s(settingsText("m", "", 80, 0, 1));
    QVERIFY(!s.button("Command2")->isEnabled());
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      // A settings file without a link key means the RCOM link.
      QVERIFY(control<QRadioButton>(d, "Option4")->isChecked());
      QTest::mouseClick(control<QRadioButton>(d, "Option5"), Qt::LeftButton);
      control<QLineEdit>(d, "Text3")->setText("/home/you/psion");
      clickOk(d);
    });
    QCOMPARE(s.state.settings.link, merpsion::LinkKind::Mount);
    QCOMPARE(s.state.settings.mountdir, std::string("/home/you/psion"));
    const QByteArray saved = fileBytes(s.ini);
    // The five older keys come first and unchanged, and the link keys follow them.
    QVERIFY2(saved.startsWith(settingsText("m", "", 80, 0, 1)), saved.constData());
    QVERIFY2(saved.contains("\r\nlink=mount\r\nmountdir=/home/you/psion\r\n"), saved.constData());
    QVERIFY(s.button("Command2")->isEnabled());
    QVERIFY(s.button("Command5")->isEnabled());

    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      QVERIFY(control<QRadioButton>(d, "Option5")->isChecked());
      QCOMPARE(control<QLineEdit>(d, "Text3")->text(), QString("/home/you/psion"));
      // Only the option is changed. The directory stays in Text3 and is saved again, so switching
      // back later needs no new input.
      QTest::mouseClick(control<QRadioButton>(d, "Option4"), Qt::LeftButton);
      clickOk(d);
    });
    QCOMPARE(s.state.settings.link, merpsion::LinkKind::Rcom);
    QCOMPARE(s.state.settings.mountdir, std::string("/home/you/psion"));
    QVERIFY(!s.button("Command2")->isEnabled());  // RCOM, and no RCOM directory
  }

  void aPairOfNoModelSelectsNothing() {
    // Width 60 with flag 0 fits no model, and so there is no drive list in which entry 3 could be
    // looked up.
    Started s(settingsText("m", "r", 60, 0, 3));
    // Both start as the opposite of the expected result, so the test fails if the handler does not
    // run.
    bool anyOption = true;
    int entry = 0;
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      anyOption = d->chosenModel() != nullptr;
      entry = d->driveList()->currentIndex();
      clickOk(d);
    });
    QVERIFY(!anyOption);
    QCOMPARE(entry, -1);
    QCOMPARE(s.state.settings.screenwidth, 60);  // kept
    // OK keeps the unknown width but writes driveflag 0 in place of 3, since no entry is selected.
    QCOMPARE(fileBytes(s.ini), settingsText("m", "r", 60, 0, 0));
  }

  void browseFillsTheTextBoxOnlyWhenConfirmed() {
    Started s;
    QString afterOk, afterCancel;
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      // Browse for RCOM: type into the browser's Text1 and press Enter.
      ModalCloser browser(
          [&](QWidget* modal) {
            auto* text = control<QLineEdit>(modal, "Text1");
            text->setText("/opt/rcom");
            QTest::keyClick(text, Qt::Key_Return);
          },
          std::chrono::seconds(5), d);
      // The click returns only when the browser has closed. Its closer must be in place before,
      // and the text box can be read straight after.
      QTest::mouseClick(control<QPushButton>(d, "Command2"), Qt::LeftButton);
      afterOk = d->rcomText()->text();
      ModalCloser cancel(
          [&](QWidget* modal) {
            control<QLineEdit>(modal, "Text1")->setText("/nowhere");
            // In the browser Command2 is Cancel, while in the setup dialog the same name is the
            // RCOM "Browse" button.
            QTest::mouseClick(control<QPushButton>(modal, "Command2"), Qt::LeftButton);
          },
          std::chrono::seconds(5), d);
      QTest::mouseClick(control<QPushButton>(d, "Command1"), Qt::LeftButton);
      afterCancel = d->merrowText()->text();
      // The results are already in local variables, so the setup itself can be cancelled.
      QTest::mouseClick(control<QPushButton>(d, "Command4"), Qt::LeftButton);
    });
    QCOMPARE(afterOk, QString("/opt/rcom"));
    QCOMPARE(afterCancel, QFile::decodeName(s.merrow));
  }

  void rcomBrowseListsTheLinkProgramOfThisSystem() {
    Started s;
    // RCOM's own name and the stand-in's installed one; nothing else.
    const QString program = QString::fromLatin1(merpsion::rcomProgramName());
    const QString standIn = QString::fromLatin1(merpsion::rcomStandInName());
    writeFile(s.dir.filePath(program), "link");
    writeFile(s.dir.filePath(standIn), "link");
    // The name begins like the program's, so a pattern that is too wide would list this file and
    // fail the test.
    writeFile(s.dir.filePath("rcom.ini"), "subst = m: REM::M:\r\n");
    QStringList shown;
    runSetup(s.window, SetupForm::SetupCommand, [&](SetupDialog* d) {
      ModalCloser browser(
          [&](QWidget* modal) {
            auto* files = control<QListWidget>(modal, "File1");
            for (int i = 0; i < files->count(); ++i) shown << files->item(i)->text();
            QTest::mouseClick(control<QPushButton>(modal, "Command2"), Qt::LeftButton);
          },
          std::chrono::seconds(5), d);
      QTest::mouseClick(control<QPushButton>(d, "Command2"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(d, "Command4"), Qt::LeftButton);
    });
    // Sorting makes the result independent of the browser's order; the expected list has to be in
    // sorted order too.
    shown.sort();
    QCOMPARE(shown, (QStringList{standIn, program}));
  }
};

// Supplies main() with a QApplication and runs the slots. The .moc file is included below it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(SetupDialogTest)
#include "setup_dialog_qtest.moc"
