// SPDX-License-Identifier: GPL-3.0-or-later
// The directory browser and browseDirectory.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui/directory_dialog.h"
#include "gui/window_kit.h"
#include "gui/window_qtest_support.h"

using merpsion::gui::DirectoryBrowser;
using merpsion::gui::DirectoryDialog;
using merpsion::gui::testing::control;
using merpsion::gui::testing::hasControls;
using merpsion::gui::testing::ModalCloser;

namespace {

// The root of the system's drive as the drive list shows it: "/", or "C:\"
// on Windows (where the temporary directories are).
QString rootText() {
  // QDir::rootPath uses forward slashes on Windows too, so "C:/" has to become "C:\" before it can
  // match a drive entry or the text box.
  return QDir::toNativeSeparators(QDir::rootPath());
}

// Creates an empty file, or empties an existing one. The parent directory must exist already. A
// failed QVERIFY leaves this helper only; the calling test runs on, marked as failed.
void touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

// A program directory with merrow/merrow.mdb and rcom/rcom.exe beneath it.
struct Tree {
  QTemporaryDir dir;
  // Initialized from dir, so it must stay declared after it: members are initialized in the order
  // of their declaration.
  std::string program = QFile::encodeName(dir.path()).toStdString();
  Tree() {
    QVERIFY(QDir(dir.path()).mkpath("merrow"));
    QVERIFY(QDir(dir.path()).mkpath("rcom"));
    touch(dir.filePath("merrow/merrow.mdb"));
    // A file that the pattern merrow.mdb must keep out of the file list.
    touch(dir.filePath("merrow/other.txt"));
    touch(dir.filePath("rcom/rcom.exe"));
  }
};

QStringList names(QListWidget* list) {
  QStringList all;
  for (int i = 0; i < list->count(); ++i) all << list->item(i)->text().trimmed();
  return all;
}

// Opens the directory named name in Dir1 (as a double click does).
void openDir(DirectoryDialog* d, const QString& name) {
  auto* dirs = control<QListWidget>(d, "Dir1");
  for (int i = 0; i < dirs->count(); ++i)
    if (dirs->item(i)->text().trimmed() == name) {
      // The signal is emitted directly, without a real double click. The loop ends here because
      // the dialog may refill Dir1 in answer, which would make the old count and item pointers
      // useless.
      emit dirs->itemActivated(dirs->item(i));
      return;
    }
  QFAIL(qPrintable("no directory " + name));
}

// Runs one browse from opening to answer. The closer has to exist before browseDirectory is
// called, since that call returns only when the dialog has ended; answer runs in between and must
// end the dialog itself.
std::optional<std::string> browse(DirectoryBrowser& browser, const std::string& pattern,
                                  const std::function<void(DirectoryDialog*)>& answer) {
  ModalCloser closer([&](QWidget* modal) {
    auto* d = qobject_cast<DirectoryDialog*>(modal);
    QVERIFY(d);
    answer(d);
  });
  auto result = browser.browseDirectory(pattern);
  // QFAIL contains a plain return, which a function with a result cannot use, so qFail records the
  // failure and the result is still returned.
  if (!closer.seen() || closer.timedOut())
    QTest::qFail("the browser was not answered", __FILE__, __LINE__);
  return result;
}

}  // namespace

// Qt Test runs initTestCase first and then the other private slots as tests. Each test builds its
// own Tree, so none depends on what another left on disk.
class DirectoryDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { merpsion::gui::testing::quietOffscreenWarnings(); }

  void dialogHasItsControls() {
    Tree t;
    DirectoryDialog d(t.dir.path());
    QCOMPARE(d.windowTitle(), QString("Browse directory"));
    // At 15 twips to the pixel, 6855 / 15 = 457 and 4830 / 15 = 322.
    QCOMPARE(d.size(), QSize(457, 322));  // 6855 x 4830 twips
    QVERIFY(hasControls(&d, {{"File1", nullptr, {840, 720, 1815, 2370}},
                             {"Drive1", nullptr, {3120, 240, 2895, 315}},
                             {"Dir1", nullptr, {3360, 720, 2655, 2505}},
                             {"Label1", nullptr, {360, 3480, 1095, 255}},
                             {"Text1", nullptr, {1560, 3480, 4935, 285}},
                             {"Command1", nullptr, {1800, 4200, 1335, 375}},
                             {"Command2", nullptr, {3720, 4200, 1335, 375}},
                             {"Image2", nullptr, {6000, 4080, 480, 480}}}));
    QVERIFY(merpsion::gui::testing::hasDistinctAccessKeys(&d));
    QCOMPARE(control<QLabel>(&d, "Label1")->text(), QString("Directory"));
    QCOMPARE(merpsion::gui::testing::shownText(control<QPushButton>(&d, "Command1")),
             QString("OK"));
    QCOMPARE(merpsion::gui::testing::shownText(control<QPushButton>(&d, "Command2")),
             QString("Cancel"));
    QVERIFY(control<QPushButton>(&d, "Command1")->isDefault());
    // Cancel comes before OK in the tab order, although OK is the default button.
    QCOMPARE(merpsion::gui::testing::tabOrder(&d, "File1"),
             (QStringList{"File1", "Drive1", "Dir1", "Text1", "Command2", "Command1"}));
    // Opened for the first time: the program directory.
    QCOMPARE(control<QLineEdit>(&d, "Text1")->text(), QDir::toNativeSeparators(t.dir.path()));
    QVERIFY(control<QComboBox>(&d, "Drive1")->findText(rootText()) >= 0);
  }

  void listsFollowTheDirectoryAndAFileClickGivesItsDirectory() {
    Tree t;
    DirectoryDialog d(t.dir.path());
    d.setPattern("merrow.mdb");
    auto* files = control<QListWidget>(&d, "File1");
    auto* text = control<QLineEdit>(&d, "Text1");
    // The program directory itself holds only subdirectories, so no file can match yet.
    QVERIFY(names(files).isEmpty());
    QVERIFY(names(control<QListWidget>(&d, "Dir1")).contains("merrow"));
    openDir(&d, "merrow");
    QCOMPARE(names(files), QStringList{"merrow.mdb"});  // only what matches
    QCOMPARE(text->text(), QDir::toNativeSeparators(t.dir.filePath("merrow")));
    // The box already shows the expected directory; other text is put there so that the comparison
    // below proves the click wrote it again.
    text->setText("typed over");
    files->setCurrentRow(0);
    // Changing the current row does not send itemClicked, so the test sends it.
    emit files->itemClicked(files->item(0));
    // the directory, not the file
    QCOMPARE(text->text(), QDir::toNativeSeparators(t.dir.filePath("merrow")));

    // Another drive: its root.
    auto* drives = control<QComboBox>(&d, "Drive1");
    const int root = drives->findText(rootText());
    // QComboBox sends activated only for a user's choice, not for setCurrentIndex, hence the
    // direct emit.
    emit drives->activated(root);
    QCOMPARE(text->text(), rootText());
    QCOMPARE(QDir::toNativeSeparators(d.path()), rootText());
  }

  void enterReturnsTheTypedTextAndTheNextBrowseOpensWhereThisEnded() {
    Tree t;
    DirectoryBrowser browser(nullptr, t.program);
    const auto typed = browse(browser, "merrow.mdb", [&](DirectoryDialog* d) {
      openDir(d, "merrow");
      auto* text = control<QLineEdit>(d, "Text1");
      // The text names no existing directory and differs from the one opened, so the result shows
      // that it comes back unchanged, final backslash included.
      text->setText("D:\\not a directory\\");
      QTest::keyClick(text, Qt::Key_Return);
    });
    QCOMPARE(typed, std::optional<std::string>("D:\\not a directory\\"));

    QString shownPath;
    QStringList shownFiles;
    const auto second = browse(browser, "rcom.exe", [&](DirectoryDialog* d) {
      shownPath = d->path();
      shownFiles = names(control<QListWidget>(d, "File1"));
      // The dialog opens in merrow, so the way to rcom leads up first: Dir1 must list the program
      // directory under its own name there.
      openDir(d, QFileInfo(t.dir.path()).fileName());
      openDir(d, "rcom");
      shownFiles += names(control<QListWidget>(d, "File1"));
      QTest::mouseClick(control<QPushButton>(d, "Command1"), Qt::LeftButton);
    });
    QCOMPARE(shownPath, t.dir.filePath("merrow"));
    QCOMPARE(shownFiles, QStringList{"rcom.exe"});  // merrow/ has none; rcom/ has it
    // The result has native separators and the file system's encoding, whereas path() above is
    // compared with Qt's forward slashes.
    QCOMPARE(second, std::optional<std::string>(
                         QFile::encodeName(QDir::toNativeSeparators(t.dir.filePath("rcom")))));
  }

  void cancelAndTheCloseBox() {
    Tree t;
    DirectoryBrowser browser(nullptr, t.program);
    const auto cancelled = browse(browser, "merrow.mdb", [&](DirectoryDialog* d) {
      openDir(d, "merrow");
      QTest::keyClick(d, Qt::Key_Escape);
    });
    QVERIFY(!cancelled);
    QVERIFY(browser.dialog());  // kept, hidden
    // Enter while Cancel has the focus presses Cancel, not OK.
    QVERIFY(!browse(browser, "merrow.mdb", [&](DirectoryDialog* d) {
      auto* cancel = control<QPushButton>(d, "Command2");
      cancel->setFocus();
      QTest::keyClick(cancel, Qt::Key_Return);
    }));
    // Cancelling returns nothing but keeps the directory reached: merrow was opened in the first
    // browse and the second did not move.
    QCOMPARE(browser.dialog()->path(), t.dir.filePath("merrow"));

    const auto closed = browse(browser, "merrow.mdb", [&](DirectoryDialog* d) { d->close(); });
    QVERIFY(!closed);
    QVERIFY(!browser.dialog());  // destroyed: the next one starts afresh
    QString start;
    browse(browser, "merrow.mdb", [&](DirectoryDialog* d) {
      start = d->path();
      d->reject();
    });
    QCOMPARE(start, t.dir.path());
  }
};

// Supplies main. The moc include below is needed because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_MAIN(DirectoryDialogTest)
#include "directory_dialog_qtest.moc"
