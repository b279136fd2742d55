// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program as a user starts it: without a display it says so in
// one line and names merpsion-cli; --help and --version answer without one.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "merpsion/version.h"

namespace {

struct Run {
  int status = -1;
  QString out;
  QString err;
};

// Runs the program in dir with no display of any kind.
Run runProgram(const QStringList& args, const QString& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir);
  p.start(MERPSION_PROGRAM, args);
  Run r;
  if (!p.waitForFinished(60000)) return r;
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128;
  // Text-mode output ends its lines with CR LF on Windows.
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).replace("\r\n", "\n");
  r.err = QString::fromLocal8Bit(p.readAllStandardError()).replace("\r\n", "\n");
  return r;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutADisplayOneLineNamesTheCommandLineTwin() {
#ifdef _WIN32
    QSKIP("not on Windows: a Windows session always has a display, and the window opens");
#endif
    QTemporaryDir dir;
    const Run r = runProgram({}, dir.path());
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("no display") && r.err.contains("merpsion-cli"), qPrintable(r.err));
    QVERIFY(!r.err.contains("einstall"));
    // Nothing was made in the program directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  }

  void helpAndVersionAnswerWithoutADisplay() {
    QTemporaryDir dir;
    const Run version = runProgram({"--version"}, dir.path());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QString("merpsion %1\n").arg(merpsion::kVersion));
    const Run help = runProgram({"--help"}, dir.path());
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("usage: merpsion"));
    QVERIFY(help.out.contains("merpsion-cli"));
    QCOMPARE(help.err, QString());
  }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_qtest.moc"
