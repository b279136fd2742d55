// SPDX-License-Identifier: GPL-3.0-or-later
// The newsgroup selection dialog.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "gui/newsgroup_dialog.h"
#include "gui/window_kit.h"
#include "gui/window_qtest_support.h"

using merpsion::NewsgroupSelection;
using merpsion::gui::NewsgroupDialog;
using merpsion::gui::NewsgroupSelector;
using merpsion::gui::testing::control;
using merpsion::gui::testing::hasControls;
using merpsion::gui::testing::ModalCloser;

namespace {

// Entries and selected run in parallel, one flag per entry, so only the first group starts
// selected. The third name holds the single byte E9 instead of UTF-8, which lets a test check that
// the list shows it as é.
NewsgroupSelection threeGroups() {
  NewsgroupSelection s;
  s.entries = {"merrow.announce", "merrow.help.hardware", "caf\xe9.chat"};
  s.selected = {true, false, false};
  return s;
}

// One run of the selection, answered by handler.
bool run(NewsgroupSelector& selector, NewsgroupSelection& selection,
         const std::function<void(NewsgroupDialog*)>& handler) {
  // The closer has to exist before select() is called, because select() shows the dialog modally
  // and returns only once something has answered it. A QVERIFY that fails in the lambda leaves
  // just the lambda, not run().
  ModalCloser closer([&](QWidget* modal) {
    auto* d = qobject_cast<NewsgroupDialog*>(modal);
    QVERIFY(d);
    handler(d);
  });
  const bool confirmed = selector.select(selection);
  // QVERIFY returns without a value and so cannot stand in a function that returns bool; the
  // failure is recorded directly, and the caller still gets the result.
  if (!closer.seen() || closer.timedOut())
    QTest::qFail("the selection was not answered", __FILE__, __LINE__);
  return confirmed;
}

}  // namespace

// Apart from the first test, which builds a bare dialog, each test owns its selector and drives it
// through run(), so nothing carries over from one test to the next. Several runs on one selector
// within a test show what the kept dialog remembers.
class NewsgroupDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { merpsion::gui::testing::quietOffscreenWarnings(); }

  void dialogHasItsControls() {
    NewsgroupDialog d;
    QCOMPARE(d.windowTitle(), QString("Merread"));
    // At 15 twips a pixel, 7305 / 15 gives 487 and 6705 / 15 gives 447; the control table below is
    // in twips too.
    QCOMPARE(d.size(), QSize(487, 447));  // 7305 x 6705 twips
    QVERIFY(hasControls(
        &d,
        {
            {"Label1", "Please select the newsgroups you wish to transfer", {120, 120, 7095, 375}},
            {"List1", "", {720, 720, 4215, 4710}},
            {"Command1", "OK", {5640, 2280, 1095, 735}},
            {"Command2", "Cancel", {5640, 3480, 1095, 375}},
            {"Image2", "", {5880, 5280, 480, 480}},
            {"Check1", "Process unread newsgroup messages only", {720, 5640, 4215, 255}},
            {"Check2", "Transfer unread mail", {720, 6120, 4215, 255}},
        }));
    QVERIFY(merpsion::gui::testing::hasDistinctAccessKeys(&d));
    QCOMPARE(control<QCheckBox>(&d, "Check1")->text(),
             QString("&Process unread newsgroup messages only"));  // P, as given
    QCOMPARE(control<QListWidget>(&d, "List1")->selectionMode(),
             QAbstractItemView::ExtendedSelection);
    QVERIFY(control<QPushButton>(&d, "Command1")->isDefault());
    QVERIFY(control<QCheckBox>(&d, "Check1")->isChecked());
    QVERIFY(control<QCheckBox>(&d, "Check2")->isChecked());
    QCOMPARE(merpsion::gui::testing::tabOrder(&d, "List1"),
             (QStringList{"List1", "Command1", "Command2", "Check1", "Check2"}));
  }

  void okNeedsASelectionAndEnterConfirms() {
    QWidget parent;
    NewsgroupSelector selector(&parent);
    NewsgroupSelection s = threeGroups();
    QStringList shown;
    bool stayedOpen = false;
    const bool confirmed = run(selector, s, [&](NewsgroupDialog* d) {
      auto* list = control<QListWidget>(d, "List1");
      for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
      QVERIFY(list->item(0)->isSelected());
      // With nothing selected, OK must leave the dialog up; had it been accepted, it would be
      // hidden and stayedOpen false. The same showing then goes on with two groups selected.
      list->clearSelection();
      QTest::mouseClick(control<QPushButton>(d, "Command1"), Qt::LeftButton);
      stayedOpen = d->isVisible();
      list->item(1)->setSelected(true);
      list->item(2)->setSelected(true);
      // The key goes to the list, not to a button, so the run ends confirmed only if the dialog
      // takes Enter for OK.
      QTest::keyClick(list, Qt::Key_Return);
    });
    QVERIFY(stayedOpen);
    QVERIFY(confirmed);
    QCOMPARE(shown, (QStringList{"merrow.announce", "merrow.help.hardware",
                                 QString::fromUtf8("café.chat")}));
    // The flags went in as true, false, false, so reading back must clear the old true as well as
    // set the two new ones.
    QCOMPARE(s.selected, (std::vector<bool>{false, true, true}));
  }

  void escapeCancels() {
    QWidget parent;
    NewsgroupSelector selector(&parent);
    NewsgroupSelection s = threeGroups();
    QVERIFY(!run(selector, s, [&](NewsgroupDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }));
    QVERIFY(selector.dialog());  // hidden, kept
    QVERIFY(!run(selector, s, [&](NewsgroupDialog* d) {
      QTest::mouseClick(control<QPushButton>(d, "Command2"), Qt::LeftButton);
    }));
    // Enter while Cancel has the focus presses Cancel, not OK.
    QVERIFY(!run(selector, s, [&](NewsgroupDialog* d) {
      auto* cancel = control<QPushButton>(d, "Command2");
      cancel->setFocus();
      QTest::keyClick(cancel, Qt::Key_Return);
    }));
  }

  void tickBoxesKeepTheirStateUntilTheCloseBox() {
    QWidget parent;
    NewsgroupSelector selector(&parent);
    NewsgroupSelection s = threeGroups();
    QVERIFY(run(selector, s, [&](NewsgroupDialog* d) {
      QTest::mouseClick(control<QCheckBox>(d, "Check2"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(d, "Command1"), Qt::LeftButton);
    }));
    QVERIFY(!s.transferMail);
    QVERIFY(s.unreadNewsOnly);

    NewsgroupSelection next = threeGroups();
    // Starts as true, so the check after the run fails if the handler never looked. It enters the
    // third run as false, which serves the opposite check there in the same way.
    bool mailTicked = true;
    QVERIFY(!run(selector, next, [&](NewsgroupDialog* d) {
      mailTicked = control<QCheckBox>(d, "Check2")->isChecked();
      d->close();  // the close box: cancelled and unloaded
    }));
    QVERIFY(!mailTicked);
    QVERIFY(!selector.dialog());

    NewsgroupSelection third = threeGroups();
    QVERIFY(run(selector, third, [&](NewsgroupDialog* d) {
      mailTicked = control<QCheckBox>(d, "Check2")->isChecked();
      QTest::mouseClick(control<QPushButton>(d, "Command1"), Qt::LeftButton);
    }));
    QVERIFY(mailTicked);
    QVERIFY(third.transferMail && third.unreadNewsOnly);
  }
};

QTEST_MAIN(NewsgroupDialogTest)
#include "newsgroup_dialog_qtest.moc"
