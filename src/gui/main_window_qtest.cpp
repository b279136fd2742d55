// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its controls, start-up, command dispatch, the progress
// area and the Qt Ui.
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/long_step.h"
#include "gui/main_window.h"
#include "gui/progress_area.h"
#include "gui/qt_ui.h"
#include "gui/setup_dialog.h"
#include "gui/window_kit.h"
#include "gui/window_qtest_support.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/process.h"

using merpsion::AppState;
using merpsion::Outcome;
using merpsion::Ui;
using merpsion::gui::MainWindow;
using merpsion::gui::Operations;
using merpsion::gui::testing::control;
using merpsion::gui::testing::fileBytes;
using merpsion::gui::testing::hasControls;
using merpsion::gui::testing::ModalCloser;
using merpsion::gui::testing::writeFile;

namespace {

// True while the process of that id exists (on POSIX until it is reaped).
bool processRuns(long pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
#else
  return kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

// Paths go to AppState and startUp as std::string, so the QString is turned into the byte encoding
// that file names have on this system. The expected values in the tests go through the same
// conversion.
std::string bytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// A ChildProcess that ends after a number of looks, or, with an exit
// descriptor (a pipe the test writes to; POSIX only), once the descriptor is
// readable.
class FakeChild final : public merpsion::platform::ChildProcess {
 public:
  explicit FakeChild(int looksUntilEnd, int fd = -1) : left_(looksUntilEnd), fd_(fd) {}
  bool finished() override {
    ++looks;
#ifndef _WIN32
    if (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    }
#endif
    return left_ <= 0 || --left_ == 0;
  }
  int wait() override {
    return 0;
  }
  int exitNotifier() const override {
    return fd_;
  }
  int looks = 0;

 private:
  int left_;
  int fd_;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { merpsion::gui::testing::quietOffscreenWarnings(); }

  void controlsHaveTheirCaptionsPlacesAndRoles() {
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    QCOMPARE(w.windowTitle(), QString("MerPsion"));
    QCOMPARE(w.size(), QSize(558, 340));  // 8370 x 5100 twips
    QCOMPARE(w.palette().color(QPalette::Window), QColor(192, 192, 192));
    QVERIFY(!w.windowIcon().isNull());

    QVERIFY(hasControls(
        &w, {
                {"Command4", "Get messages from Halvix database", {4920, 240, 3255, 375}},
                {"Command2", "RCOM transfer of files to Psion", {4920, 840, 3255, 375}},
                {"Command5", "RCOM transfer of replies from Psion", {4920, 1920, 3255, 375}},
                {"Command6", "Load replies into Halvix database", {4920, 2520, 3255, 375}},
                {"Command7", "Reconcile read messages", {4920, 3600, 3255, 375}},
                {"Command3", "Setup", {5280, 4320, 735, 495}},
                {"Command1", "Exit", {7200, 4320, 735, 495}},
            }));
    QVERIFY(merpsion::gui::testing::hasDistinctAccessKeys(&w));
    for (const char* button :
         {"Command1", "Command2", "Command3", "Command4", "Command5", "Command6", "Command7"})
      QVERIFY2(control<QPushButton>(&w, button), button);
    for (const char* picture : {"Image1", "Image2", "Image4"}) {
      auto* image = control<QLabel>(&w, picture);
      QVERIFY2(image && !image->pixmap().isNull(), picture);
      QCOMPARE(image->size(), QSize(32, 32));
    }
    QCOMPARE(control<QLabel>(&w, "Image1")->pos(), QPoint(424, 88));
    QCOMPARE(merpsion::gui::programPixmap().size(), QSize(32, 32));

    QVERIFY(control<QPushButton>(&w, "Command4")->isDefault());
    QVERIFY(!control<QPushButton>(&w, "Command2")->isEnabled());
    QVERIFY(control<QPushButton>(&w, "Command5")->isEnabled());

    // Tab order: the buttons top to bottom, Setup before Exit, then the
    // progress area, which takes the focus for selecting and copying.
    QCOMPARE(merpsion::gui::testing::tabOrder(&w, "Command4"),
             (QStringList{"Command4", "Command2", "Command5", "Command6", "Command7", "Command3",
                          "Command1", "ProgressArea"}));
  }

  // The outer size holds the controls inside a thin frame; a frame as large
  // as Windows 10's makes the window larger rather than cut off the Setup and
  // Exit buttons.
  void aLargeFrameEnlargesTheWindowRatherThanCutItsControls() {
    using merpsion::gui::clientSizeWithin;
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    const QSize least =
        merpsion::gui::controlsExtent(&w, w.findChild<merpsion::gui::ProgressArea*>());
    QCOMPARE(least, QSize(553, 329));  // the buttons end at 8175 by 4815 twips; 120 more
    const QSize outer(558, 340);
    const struct {
      QSize frame;
      QSize client;
    } cases[] = {
        {{0, 0}, {558, 340}},    // none (Xvfb without a window manager, offscreen)
        {{4, 4}, {554, 336}},    // thin: the outer size holds
        {{0, 23}, {558, 329}},   // wine's caption without a window manager
        {{16, 39}, {553, 329}},  // Windows 10's caption and borders
    };
    for (const auto& c : cases) QCOMPARE(clientSizeWithin(outer, c.frame, least), c.client);
    // Controls nearer the edge than the margin: the margin the outer size leaves.
    QCOMPARE(clientSizeWithin(outer, QSize(16, 39), QSize(562, 329)), QSize(558, 329));
    const QRect client(QPoint(0, 0), clientSizeWithin(outer, QSize(16, 39), least));
    for (auto* button : w.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      QVERIFY2(client.contains(button->geometry()), qPrintable(button->objectName()));
  }

  void escapeExitAndTheCloseBoxEndTheProgram() {
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    int exits = 0;
    // This handler replaces the default one, which would hide the window and end the event loop.
    // The window therefore stays shown, and the three ways out can be tried one after the other.
    // Each must count once, so the close box may not reach the handler by two routes.
    w.setExitHandler([&] { ++exits; });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(exits, 1);
    QTest::mouseClick(control<QPushButton>(&w, "Command1"), Qt::LeftButton);
    QCOMPARE(exits, 2);
    w.close();
    QCOMPARE(exits, 3);
  }

  void startUpWithSettingsSetsTheSendButtonFromRcomdir() {
    for (const bool withRcom : {false, true}) {
      QTemporaryDir dir;
      const QByteArray rcom = withRcom ? QFile::encodeName(dir.filePath("rcom")) : QByteArray();
      writeFile(dir.filePath("merpsion.ini"),
                "merrowdir=" + QFile::encodeName(dir.filePath("merrow")) + "/\r\nrcomdir=" + rcom +
                    "\r\nscreenwidth=80\r\npsion5flag=1\r\ndriveflag=2\r\n");
      AppState state;
      MainWindow w(state, merpsion::platform::systemLauncher());
      w.startUp(bytes(dir.path()));
      QVERIFY(w.isVisible());
      QCOMPARE(control<QPushButton>(&w, "Command2")->isEnabled(), withRcom);
      QVERIFY(control<QPushButton>(&w, "Command5")->isEnabled());
      QCOMPARE(state.storePath,
               merpsion::platform::joinPath(bytes(dir.filePath("merrow")), "merrow.mdb"));
      QCOMPARE(state.settings.psiondrive, std::string("D"));
      QVERIFY(QDir(dir.filePath("files")).exists());
      QVERIFY(QDir(dir.filePath("topsion")).exists());
      QVERIFY(QDir(dir.filePath("frompsi")).exists());
    }
  }

  void firstStartShowsTheSetupInFrontOfTheMainWindow() {
    QTemporaryDir dir;
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    bool mainVisible = false, model3a = false, driveM = false, textsEmpty = false;
    QString notSetText, notSetTitle;
    QMessageBox::Icon notSetIcon = QMessageBox::NoIcon;
    bool stayedOpen = false;
    std::unique_ptr<ModalCloser> inner;
    // startUp waits in the setup dialog, so the dialog is examined from this callback. A failed
    // QVERIFY in here leaves the callback and not the test, which is why the findings are kept in
    // locals and checked after startUp has returned.
    ModalCloser closer([&](QWidget* modal) {
      auto* setup = qobject_cast<merpsion::gui::SetupDialog*>(modal);
      QVERIFY(setup);
      mainVisible = w.isVisible();
      model3a = control<QRadioButton>(setup, "Option1")->isChecked();
      driveM = control<QComboBox>(setup, "Combo1")->currentText() == "Internal drive M";
      textsEmpty = control<QLineEdit>(setup, "Text1")->text().isEmpty() &&
                   control<QLineEdit>(setup, "Text2")->text().isEmpty();
      // OK without a database directory: the box, and the dialog stays.
      inner = std::make_unique<ModalCloser>(
          [&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            QVERIFY(message);
            notSetText = message->text();
            notSetTitle = message->windowTitle();
            notSetIcon = message->icon();
            QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
          },
          std::chrono::seconds(5), setup);
      QTest::mouseClick(control<QPushButton>(setup, "Command3"), Qt::LeftButton);
      stayedOpen = setup->isVisible();
      // With a directory filled in, the second OK is accepted. This also lets startUp return,
      // since the dialog would otherwise stay open.
      control<QLineEdit>(setup, "Text1")->setText(dir.filePath("merrow"));
      QTest::mouseClick(control<QPushButton>(setup, "Command3"), Qt::LeftButton);
    });
    w.startUp(bytes(dir.path()));
    QVERIFY(closer.seen());
    QVERIFY(!closer.timedOut());
    QVERIFY(inner && inner->seen() && !inner->timedOut());
    QVERIFY(mainVisible);
    QVERIFY(model3a);
    QVERIFY(driveM);
    QVERIFY(textsEmpty);
    QCOMPARE(notSetText, QString("Merrow directory not set"));
    QCOMPARE(notSetTitle, QString("File location"));
    QCOMPARE(notSetIcon, QMessageBox::Critical);
    QVERIFY(stayedOpen);
    // The directory is written as it was typed, without a slash added. The untouched defaults give
    // the rest: Option1 is stored as psion5flag=0 and "Internal drive M" as driveflag=1, and the
    // empty rcomdir still gets its line.
    QCOMPARE(fileBytes(dir.filePath("merpsion.ini")),
             "merrowdir=" + QFile::encodeName(dir.filePath("merrow")) +
                 "\r\nrcomdir=\r\nscreenwidth=80\r\npsion5flag=0\r\ndriveflag=1\r\n");
    QCOMPARE(state.settings.psiondrive, std::string("M"));
    QVERIFY(!control<QPushButton>(&w, "Command2")->isEnabled());
  }

  void firstStartCancelledSaysOnceWhatIsMissingAndLeavesNoSettingsFile() {
    QTemporaryDir dir;
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    int showings = 0;
    QString said;
    // Esc on the setup; then one message, and no setup again.
    std::unique_ptr<ModalCloser> second;
    ModalCloser first([&](QWidget* modal) {
      ++showings;
      QTest::keyClick(modal, Qt::Key_Escape);
      second = std::make_unique<ModalCloser>([&](QWidget* box) {
        if (auto* message = qobject_cast<QMessageBox*>(box))
          said = message->text();
        else
          ++showings;
        qobject_cast<QDialog*>(box)->reject();
      });
    });
    w.startUp(bytes(dir.path()));
    QVERIFY(first.seen() && second && second->seen() && !second->timedOut());
    QCOMPARE(showings, 1);
    QCOMPARE(said, QString(merpsion::gui::kNeedsDatabaseDirectory));
    QVERIFY(!QFile::exists(dir.filePath("merpsion.ini")));
    QVERIFY(state.settings.merrowdir.empty());
    // Exit works from there.
    bool exited = false;
    w.setExitHandler([&] { exited = true; });
    QTest::mouseClick(control<QPushButton>(&w, "Command1"), Qt::LeftButton);
    QVERIFY(exited);
  }

  void aClickWhileAnOperationRunsStartsNothing() {
    AppState state;
    int loads = 0, gets = 0;
    Operations ops = Operations::real();
    // The operations are handed to the window's constructor, so they are written before the window
    // exists. They reach it through this pointer, which is set before the first click.
    MainWindow* window = nullptr;
    bool setupShown = false;
    ops.getMessages = [&](AppState&, Ui& ui) {
      ++gets;
      ui.printLine("   Reading Database...");
      // Clicks that arrive while the operation lets events through.
      ModalCloser watch(
          [&](QWidget* modal) {
            setupShown = true;
            qobject_cast<QDialog*>(modal)->reject();
          },
          std::chrono::milliseconds(200));
      // mouseClick delivers its events directly, so these three clicks reach the window while
      // getMessages is still on the call stack. The third one is for the running operation itself,
      // which must not be entered a second time.
      QTest::mouseClick(control<QPushButton>(window, "Command6"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(window, "Command3"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(window, "Command4"), Qt::LeftButton);
      // The wait is longer than the 200 ms of the closer, so a dialog that opened a little late
      // would still be noticed.
      QTest::qWait(250);
      return Outcome::Done;
    };
    ops.loadReplies = [&](AppState&, Ui&) {
      ++loads;
      return Outcome::Done;
    };
    MainWindow w(state, merpsion::platform::systemLauncher(), ops);
    window = &w;
    int exits = 0;
    w.setExitHandler([&] { ++exits; });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(control<QPushButton>(&w, "Command4"), Qt::LeftButton);
    QCOMPARE(gets, 1);
    QCOMPARE(loads, 0);
    QVERIFY(!setupShown);
    // One beep for each refused click: Command6, Command3 and Command4. "Setup" is refused like
    // the operations.
    QCOMPARE(w.ui().beepCount(), 3);
    QVERIFY(!state.operationRunning);
    // No button was disabled meanwhile, and afterwards the next click runs.
    QVERIFY(control<QPushButton>(&w, "Command6")->isEnabled());
    QTest::mouseClick(control<QPushButton>(&w, "Command6"), Qt::LeftButton);
    QCOMPARE(loads, 1);
    // The line printed by the first operation is still there after the second, so starting a
    // command does not clear the progress area by itself.
    QCOMPARE(w.progressLines(), QStringList{"   Reading Database..."});
  }

  // Another process holds the program directory: the click waits a moment,
  // then one box says which operation holds it, and the operation never
  // starts; once the holder has gone, the same click runs it.
  void aDirectoryHeldElsewhereIsNamedAndNothingRuns() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppState state;
    state.programDir = bytes(dir.path());
    state.directoryLockWaitMs = 100;
    int gets = 0;
    Operations ops = Operations::real();
    ops.getMessages = [&](AppState&, Ui&) {
      ++gets;
      return Outcome::Done;
    };
    const std::string lockPath = bytes(dir.filePath("merpsion.lock"));
    merpsion::platform::FileLock holder;
    QVERIFY(holder.tryLock(lockPath) == merpsion::platform::FileLock::Attempt::Taken);
    QVERIFY(holder.writeNote("\"Reconcile read messages\" (merpsion-cli reconcile)"));

    MainWindow w(state, merpsion::platform::systemLauncher(), ops);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString boxText;
    {
      ModalCloser closer([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) boxText = box->text();
        qobject_cast<QDialog*>(modal)->accept();
      });
      QTest::mouseClick(control<QPushButton>(&w, "Command4"), Qt::LeftButton);
      QTRY_VERIFY(closer.seen());
    }
    QCOMPARE(gets, 0);
    QVERIFY2(boxText.contains("is busy") && boxText.contains("Reconcile read messages"),
             qPrintable(boxText));
    QVERIFY(!state.operationRunning);
    QVERIFY(!QApplication::overrideCursor());

    holder.release();
    QTest::mouseClick(control<QPushButton>(&w, "Command4"), Qt::LeftButton);
    QCOMPARE(gets, 1);
  }

  // Exit during a link program's run: the program is ended (a stand-in that
  // would run on for five minutes, past the test's time-out), nothing it
  // half wrote stays behind, no box shows, and the program ends once the
  // operation has stopped.
  void exitDuringALinkRunEndsTheLinkProgramAndItsLeftovers() {
    struct Case {
      const char* button;
      const char* halfWritten;  // relative to the program directory
      bool closeBox;            // the close box instead of "Exit"
    };
    const Case cases[] = {
        {"Command5", "files/repstage/rep0001.rep", false},  // fetch replies
        {"Command7", "frompsi/subjects.lst", false},        // reconcile
        {"Command2", "files/psimsize.txt", false},          // send
        {"Command5", "files/repstage/rep0001.rep", true},
    };
    for (const Case& c : cases) {
      QTemporaryDir dir;
      const QString rcomdir = dir.filePath("rcom");
      QVERIFY(QDir().mkpath(rcomdir));
      const QString pidFile = dir.filePath("rcom.pid");
      // The stand-in writes half a file where its copy goes, says it runs,
      // and waits (as the sleeper itself, so that the signal reaches it). On
      // Windows merpsion-rcom-dies, built beside this test, does the same.
#ifdef _WIN32
      QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/merpsion-rcom-dies.exe",
                          rcomdir + "/rcom.exe"));
      writeFile(rcomdir + "/rcom-dies.txt", QByteArray("half\n") + c.halfWritten + "\n" +
                                                QDir::toNativeSeparators(pidFile).toUtf8() + "\n");
#else
      writeFile(rcomdir + "/rcom",
                "#!/bin/sh\ncd \"$(dirname \"$2\")/..\"\nmkdir -p files/repstage\n"
                "printf 'half' > '" +
                    QFile::encodeName(c.halfWritten) + "'\necho $$ > '" +
                    QFile::encodeName(pidFile) + ".new'\nmv '" + QFile::encodeName(pidFile) +
                    ".new' '" + QFile::encodeName(pidFile) + "'\nexec sleep 300\n");
      QVERIFY(QFile::setPermissions(rcomdir + "/rcom",
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#endif
      writeFile(dir.filePath("merpsion.ini"),
                "merrowdir=" + QFile::encodeName(dir.filePath("merrow")) +
                    "\r\nrcomdir=" + QFile::encodeName(rcomdir) +
                    "\r\nscreenwidth=80\r\npsion5flag=0\r\ndriveflag=1\r\n");

      AppState state;
      MainWindow w(state, merpsion::platform::systemLauncher());
      int exits = 0;
      w.setExitHandler([&] { ++exits; });
      w.startUp(bytes(dir.path()));
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // A whole set (of no message) for the send to take.
      for (const char* list : {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst"})
        writeFile(dir.filePath(QString("topsion/") + list), "");

      int boxes = 0;
      ModalCloser connect([&](QWidget* modal) {
        ++boxes;
        QTest::mouseClick(qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok),
                          Qt::LeftButton);
      });
      long pid = 0;
      bool exitWhileRunning = false;
      QTimer exitOnceRunning;
      exitOnceRunning.setInterval(10);
      QObject::connect(&exitOnceRunning, &QTimer::timeout, [&] {
        const QByteArray text = fileBytes(pidFile).trimmed();
        if (text.isEmpty()) return;
        exitOnceRunning.stop();
        pid = text.toLong();
        exitWhileRunning = state.operationRunning && processRuns(pid);
        if (c.closeBox)
          w.close();
        else
          QTest::mouseClick(control<QPushButton>(&w, "Command1"), Qt::LeftButton);
      });
      exitOnceRunning.start();
      QTest::mouseClick(control<QPushButton>(&w, c.button), Qt::LeftButton);

      QVERIFY2(exitWhileRunning, c.button);
      QVERIFY(!processRuns(pid));  // ended (and reaped)
      QCOMPARE(boxes, 1);          // "Please connect your Psion" only
      QCOMPARE(exits, 1);
      QVERIFY(!w.isVisible());
      QVERIFY(!state.operationRunning);
      QVERIFY2(!QFile::exists(dir.filePath(c.halfWritten)), c.halfWritten);
      QVERIFY(!QFile::exists(dir.filePath("files/merpsion.bat")));
      QVERIFY(!QFileInfo::exists(dir.filePath("files/repstage")));
      QCOMPARE(QDir(dir.filePath("frompsi")).entryList(QDir::Files), QStringList());
    }
  }

  // Exit while a long step of the store runs beside the window (a load's
  // commit, say): the window answers and goes at once, the step runs to its
  // end, and the program ends only after the operation has.
  void exitDuringALongStepLetsItEndThenEndsTheProgram() {
    AppState state;
    Operations ops = Operations::real();
    // The step runs on another thread while the timer below runs on the window's thread, so the
    // flags they share are atomic. stepValue can be a plain int, because it is assigned after
    // runLongStep has returned.
    std::atomic<bool> stepRunning{false}, exitPressed{false}, stepEnded{false};
    int stepValue = 0;
    ops.loadReplies = [&](AppState&, Ui& ui) {
      stepValue = merpsion::runLongStep(ui, [&] {
        stepRunning = true;
        // If the press on "Exit" does not come, the step gives up after a minute, so the test
        // fails instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!exitPressed && std::chrono::steady_clock::now() < giveUp)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stepEnded = true;
        return 7;
      });
      return Outcome::Done;
    };
    MainWindow w(state, merpsion::platform::systemLauncher(), ops);
    int exits = 0;
    w.setExitHandler([&] { ++exits; });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool pressedWhileRunning = false, hiddenAtOnce = false;
    // -1 differs from every possible count, so a timer that did not fire cannot pass for "no exit
    // yet".
    int exitsAtPress = -1;
    QTimer exitOnceRunning;
    exitOnceRunning.setInterval(10);
    QObject::connect(&exitOnceRunning, &QTimer::timeout, [&] {
      if (!stepRunning) return;
      exitOnceRunning.stop();
      pressedWhileRunning = state.operationRunning && !stepEnded;
      QTest::mouseClick(control<QPushButton>(&w, "Command1"), Qt::LeftButton);
      hiddenAtOnce = !w.isVisible();
      exitsAtPress = exits;
      // This comes last because it lets the step end. Until then the operation cannot have
      // finished, so the hidden window and the exit count of 0 above were surely seen in the
      // middle of it.
      exitPressed = true;
    });
    exitOnceRunning.start();
    QTest::mouseClick(control<QPushButton>(&w, "Command6"), Qt::LeftButton);
    QVERIFY(pressedWhileRunning);
    QVERIFY(hiddenAtOnce);
    QCOMPARE(exitsAtPress, 0);
    QVERIFY(stepEnded);
    // The exit request does not cut the step short or lose its result: the 7 still reaches the
    // operation.
    QCOMPARE(stepValue, 7);
    QCOMPARE(exits, 1);
    QVERIFY(!state.operationRunning);
  }

  void progressAreaKeepsItemsOnOneLineAndClears() {
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    Ui& ui = w.ui();
    ui.printLine("");
    ui.printProgress({"   Total size of files is ", "12.5", "K"}, true);
    // The bytes are Windows-1252, where 0xE9 is é and 0x80 is the euro sign. The false leaves the
    // line open, so the next items are added to it and do not begin a new one.
    ui.printProgress({"   caf\xe9 \x80", "5"}, false);
    QCOMPARE(w.progressLines(),
             (QStringList{"", "   Total size of files is 12.5K", QString::fromUtf8("   café €5")}));
    ui.printProgress({" more"}, true);
    QCOMPARE(w.progressLines().last(), QString::fromUtf8("   café €5 more"));
    ui.clearProgress();
    QVERIFY(w.progressLines().isEmpty());
    // The area was emptied just before, so what is drawn in it below comes from the line printed
    // next.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui.printLine("   Done");
    QImage shot = w.grab().toImage();  // drawn on the window's surface
    bool dark = false;
    // The window is light grey (192), so a pixel darker than 64 in the top left corner of 150 by
    // 30 means that text was really painted.
    for (int y = 0; y < 30 && !dark; ++y)
      for (int x = 0; x < 150 && !dark; ++x) dark = qGray(shot.pixel(x, y)) < 64;
    QVERIFY(dark);
  }

  // A large export's report: the newest line stays in view, a scroll bar
  // leads back, long lines wrap, and all of it can be copied.
  void progressAreaFollowsTheNewestLineWrapsAndCopies() {
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* area = control<merpsion::gui::ProgressArea>(&w, "ProgressArea");
    QVERIFY(area);
    Ui& ui = w.ui();
    ui.clearProgress();
    for (int i = 1; i <= 100; ++i)
      ui.printLine("   " + std::to_string(i) + " messages of merrow.group" + std::to_string(i) +
                   " were not transferred");
    QCoreApplication::processEvents();
    QVERIFY(area->showsLastLine());
    QVERIFY(area->verticalScrollBar()->isVisible());
    QVERIFY(area->verticalScrollBar()->value() > 0);  // the first lines are above the view
#ifdef _WIN32
    // Known under wine's offscreen platform, whose FreeType font engine the
    // Windows platform does not use: the text lays out 2 pixels wider than
    // the area once the scroll bar has come (no scroll bar shows for it).
    QEXPECT_FAIL("", "2 pixels too wide with the offscreen platform's FreeType on Windows",
                 Continue);
#endif
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);

    // A line longer than the area wraps and is shown whole, the last in view.
    const std::string longLine(300, 'x');
    ui.printLine("   " + longLine);
    QCoreApplication::processEvents();
    QVERIFY(area->document()->lastBlock().layout()->lineCount() > 1);
    QVERIFY(area->showsLastLine());
#ifdef _WIN32
    QEXPECT_FAIL("", "the same 2 pixels", Continue);
#endif
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);

    // Scrolled back by the user, the view stays while lines come.
    area->verticalScrollBar()->setValue(0);
    ui.printLine("   Processing complete");
    QCoreApplication::processEvents();
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    QVERIFY(!area->showsLastLine());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    ui.printProgress({"   Total size of files is ", "12.5", "K"}, true);
    QCoreApplication::processEvents();
    QVERIFY(area->showsLastLine());

    QVERIFY(area->textInteractionFlags() & Qt::TextSelectableByMouse);
    area->selectAll();
    area->copy();
    const QStringList copied = QApplication::clipboard()->text().split('\n');
    QCOMPARE(copied.size(), 103);
    QCOMPARE(copied.first(), QString("   1 messages of merrow.group1 were not transferred"));
    QCOMPARE(copied.last(), QString("   Total size of files is 12.5K"));
    QCOMPARE(copied, w.progressLines());
  }

  void theNewsgroupSelectionStartsFromTheLastRun() {
    QTemporaryDir dir;
    AppState state;
    state.programDir = bytes(dir.path());
    writeFile(dir.filePath("merpsion.sel"),
              "mail=0\r\nunreadonly=0\r\ngroup=b.two\r\ngroup=gone.away\r\n");
    MainWindow w(state, merpsion::platform::systemLauncher());
    merpsion::NewsgroupSelection selection{{"a.one", "b.two", "c.three"}, {true, false, false}};
    QStringList shown;
    bool unreadOnly = true, mail = true;
    ModalCloser closer([&](QWidget* modal) {
      auto* list = control<QListWidget>(modal, "List1");
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) shown << list->item(i)->text();
      unreadOnly = control<QCheckBox>(modal, "Check1")->isChecked();
      mail = control<QCheckBox>(modal, "Check2")->isChecked();
      QTest::mouseClick(control<QPushButton>(modal, "Command1"), Qt::LeftButton);
    });
    QVERIFY(w.ui().selectNewsgroups(selection));
    QCOMPARE(shown, QStringList{"b.two"});
    QVERIFY(unreadOnly && mail);  // the tick boxes are the dialog's own, ticked at first
    QCOMPARE(selection.selected, (std::vector<bool>{false, true, false}));
    // A kept selection the store no longer lists leaves the first group.
    writeFile(dir.filePath("merpsion.sel"), "group=gone.away\r\n");
    selection.selected = {true, false, false};
    shown.clear();
    // The dialog's selected groups noted, then OK.
    const auto noteShownAndOk = [&](QWidget* modal) {
      auto* list = control<QListWidget>(modal, "List1");
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) shown << list->item(i)->text();
      QTest::mouseClick(control<QPushButton>(modal, "Command1"), Qt::LeftButton);
    };
    ModalCloser again(noteShownAndOk);
    QVERIFY(w.ui().selectNewsgroups(selection));
    QCOMPARE(shown, QStringList{"a.one"});
    // One that cannot be read (a directory in its place) is told in the
    // progress area and the log, and the dialog shows its first selection.
    QVERIFY(QFile::remove(dir.filePath("merpsion.sel")));
    QVERIFY(QDir().mkpath(dir.filePath("merpsion.sel")));
    shown.clear();
    ModalCloser third(noteShownAndOk);
    QVERIFY(w.ui().selectNewsgroups(selection));
    QCOMPARE(shown, QStringList{"a.one"});
    // The program joins the file's name to its directory with the system's
    // separator.
    const QString said = "The newsgroup selection of the last run, " + dir.path() +
                         QDir::separator() + "merpsion.sel, could not be read: ";
    QVERIFY2(w.progressLines().join("\n").contains(said), qPrintable(w.progressLines().join("\n")));
    QFile log(dir.filePath("merpsion.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains("| " + said));
  }

  // The bar under the progress area: the amount the operation gives, moving
  // while a link program runs, gone with the busy cursor once the operation
  // ends, also when it ends with an error.
  void progressBarAndBusyCursorLastAsLongAsTheOperation() {
    AppState state;
    Operations ops = Operations::real();
    MainWindow* window = nullptr;
    struct Seen {
      bool shown = false;
      int minimum = -1, maximum = -1, value = -1;
      Qt::CursorShape cursor = Qt::ArrowCursor;
    };
    std::vector<Seen> seen;
    auto look = [&] {
      auto* bar = control<QProgressBar>(window, "ProgressBar");
      seen.push_back({bar->isVisible(), bar->minimum(), bar->maximum(), bar->value(),
                      window->cursor().shape()});
    };
    ops.loadReplies = [&](AppState&, Ui& ui) {
      look();
      ui.progressAmount(3, 10);
      look();
      ui.progressAmount(500'000'000'000, 1'000'000'000'000);  // beyond the bar's int
      look();
      FakeChild child(3);
      QTimer::singleShot(20, look);
      ui.waitForChild(child);  // a link program's run: the amount is not known
      return Outcome::Done;
    };
    ops.reconcile = [&](AppState&, Ui& ui, merpsion::Link&) -> Outcome {
      ui.progressAmount(1, 4);
      look();
      throw std::runtime_error("The disk is full.");
    };
    MainWindow w(state, merpsion::platform::systemLauncher(), ops);
    window = &w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* bar = control<QProgressBar>(&w, "ProgressBar");
    auto* area = control<merpsion::gui::ProgressArea>(&w, "ProgressArea");
    const int areaHeight = area->height();

    QTest::mouseClick(control<QPushButton>(&w, "Command6"), Qt::LeftButton);
    QCOMPARE(seen.size(), std::size_t{4});
    QVERIFY(!seen[0].shown);  // no amount yet
    QCOMPARE(seen[0].cursor, Qt::BusyCursor);
    QVERIFY(seen[1].shown);
    QCOMPARE(seen[1].minimum, 0);
    QCOMPARE(seen[1].maximum, 10);
    QCOMPARE(seen[1].value, 3);
    QVERIFY(seen[2].maximum > 0);
    QCOMPARE(seen[2].value, seen[2].maximum / 2);
    QVERIFY(seen[3].shown);  // moving: no amount
    QCOMPARE(seen[3].minimum, 0);
    QCOMPARE(seen[3].maximum, 0);
    QVERIFY(!bar->isVisible());
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(area->height(), areaHeight);  // the area has its room back

    QString text;
    ModalCloser closer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      text = box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(&w, "Command7"), Qt::LeftButton);
    QVERIFY(closer.seen() && !closer.timedOut());
    QCOMPARE(text, QString("The disk is full."));
    QCOMPARE(seen.back().cursor, Qt::BusyCursor);
    QVERIFY(seen.back().shown);
    QVERIFY(!bar->isVisible());
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!state.operationRunning);
  }

  void messageBoxesShowTextTitleIconAndButtons() {
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    struct Case {
      merpsion::BoxIcon icon;
      merpsion::BoxButtons buttons;
      QMessageBox::StandardButton press;
      QMessageBox::Icon shown;
      merpsion::BoxAnswer answer;
    };
    const Case cases[] = {
        {merpsion::BoxIcon::Stop, merpsion::BoxButtons::Ok, QMessageBox::Ok, QMessageBox::Critical,
         merpsion::BoxAnswer::Ok},
        {merpsion::BoxIcon::Exclamation, merpsion::BoxButtons::OkCancel, QMessageBox::Cancel,
         QMessageBox::Warning, merpsion::BoxAnswer::Cancel},
        {merpsion::BoxIcon::Information, merpsion::BoxButtons::OkCancel, QMessageBox::Ok,
         QMessageBox::Information, merpsion::BoxAnswer::Ok},
    };
    for (const Case& c : cases) {
      QString text, title;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      bool hasCancel = false;
      ModalCloser closer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        hasCancel = box->button(QMessageBox::Cancel) != nullptr;
        QTest::mouseClick(box->button(c.press), Qt::LeftButton);
      });
      // The call returns when the closer has pressed the button of the case. The byte 0x96 is an
      // en dash in Windows-1252, so the text is converted for the box as it is for the progress
      // area.
      const auto answer =
          w.ui().messageBox("Files copied to Psion \x96 check", "RCOM", c.icon, c.buttons);
      QVERIFY(closer.seen() && !closer.timedOut());
      QCOMPARE(answer, c.answer);
      QCOMPARE(text, QString::fromUtf8("Files copied to Psion – check"));
      QCOMPARE(title, QString("RCOM"));
      QCOMPARE(icon, c.shown);
      // A box with just OK must have no Cancel button at all, so the case's buttons decide both
      // ways.
      QCOMPARE(hasCancel, c.buttons == merpsion::BoxButtons::OkCancel);
    }
  }

  void waitForChildReturnsWhenTheChildEnds() {
    AppState state;
    MainWindow w(state, merpsion::platform::systemLauncher());
    // Without an exit descriptor: looked at now and then.
    FakeChild polled(3);
    w.ui().waitForChild(polled);
    QVERIFY(polled.looks >= 3);

#ifndef _WIN32
    // With one (POSIX only: on Windows a child has no exit descriptor): the
    // descriptor becoming readable ends the wait.
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    FakeChild notified(0, fds[0]);
    bool written = false;
    QTimer::singleShot(50, [&] { written = write(fds[1], "x", 1) == 1; });
    w.ui().waitForChild(notified);
    QVERIFY(written);
    QVERIFY(notified.looks >= 2);
    close(fds[0]);
    close(fds[1]);
#endif
  }

  // Captions laid out for Arial fit with a wider font too: the sample is no
  // wider than in Arial, in the windows' font and in DejaVu Sans (the font
  // that stands in for Arial where no font has Arial's widths).
  void theWindowsFontIsNoWiderThanArial() {
    const auto width = [](const QFont& font) {
      return QFontMetricsF(font).horizontalAdvance(QString(merpsion::gui::kWidthSample));
    };
    for (const qreal size : {9.0, 12.0, 13.5}) {
      QFont arial;
      arial.setFamilies({"Liberation Sans", "Arimo", "Arial"});
      arial.setPointSizeF(size);
      const qreal allowed = merpsion::gui::kArialSampleEms * QFontInfo(arial).pixelSize() * 1.03;
      QVERIFY2(width(merpsion::gui::windowFont(size)) <= allowed,
               qPrintable(QString::number(size)));
      QFont dejavu("DejaVu Sans");
      dejavu.setPointSizeF(size);
      if (QFontInfo(dejavu).family() != "DejaVu Sans") continue;
      QVERIFY(width(dejavu) > allowed);
      QVERIFY2(width(merpsion::gui::fitToArialWidths(dejavu)) <= allowed,
               qPrintable(QString::number(size)));
    }
  }

  void displayTextMapsTheHighControlRange() {
    using merpsion::gui::displayText;
    using merpsion::gui::storeText;
    QCOMPARE(displayText("\x80\x8a\x9f\xe9\xff"), QString::fromUtf8("€ŠŸéÿ"));
    // 0x81 has no character in Windows-1252 and keeps its number instead of being replaced. The
    // length is given because the zero byte would otherwise end the text.
    QCOMPARE(displayText(std::string_view("\x81\x00", 2)), QString(QChar(0x81)) + QChar(0));
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end. The
    // zero byte is left out here.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    // Each of the 255 bytes must come back as it was, which holds only if no two of them are shown
    // as the same character. Text that is shown and then stored again is thus unchanged.
    QCOMPARE(storeText(displayText(all)), all);
  }
};

// This makes the main function with the application object that widgets need. The .moc file is
// included after it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
