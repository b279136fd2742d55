// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-window-shots OUTDIR: shows each of the four windows on the display,
// filled as a user would see them, and saves a picture of each taken from
// the screen: merpsion.png, merpsion-working.png (the main window during an
// export), merread.png, mersetup.png, merdir.png.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <iterator>
#include <string>

#include "gui/directory_dialog.h"
#include "gui/main_window.h"
#include "gui/newsgroup_dialog.h"
#include "gui/qt_ui.h"
#include "gui/setup_dialog.h"
#include "gui/window_kit.h"
#include "platform/process.h"
#include "store/store.h"

namespace {

using merpsion::gui::MainWindow;

bool shoot(QWidget* window, const QString& file) {
  window->show();
  window->raise();
  window->activateWindow();
  if (!QTest::qWaitForWindowExposed(window)) return false;
  QTest::qWait(300);
  QScreen* screen = window->screen();
  const QRect frame = window->frameGeometry();
  const QPixmap picture =
      screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  window->hide();
  return picture.save(file);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  merpsion::gui::useControlFont();
  if (argc != 2) {
    std::fputs("usage: merpsion-window-shots OUTDIR\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  merpsion::AppState state;
  state.programDir = QDir::currentPath().toStdString();
  MainWindow window(state, merpsion::platform::systemLauncher());
  window.setExitHandler([] {});
  // As after a start-up with the link program set up.
  window.findChild<QPushButton*>("Command2")->setEnabled(true);

  // The main window in the middle of an export: the bar under the progress
  // area shows how far it has come.
  auto& ui = window.ui();
  ui.clearProgress();
  for (const char* line : {"", "   Tidying up...", "   Done", "", "   Reading Database...", "",
                           "   Sorting messages...", "", "   Creating index files..."})
    ui.printLine(line);
  window.showProgressAmount(37, 101);
  bool ok = shoot(&window, out.filePath("merpsion-working.png"));
  window.hideProgressAmount();

  // After the export of a large store, as the export reports it: the groups
  // the palmtop's lists could not take, then the end of the report, which
  // the area keeps in view.
  const char* groups[] = {"comp.sys.psion.misc", "comp.sys.psion.programmer",
                          "uk.telecom",          "alt.folklore.computers",
                          "comp.os.linux.misc",  "uk.people.support"};
  for (std::size_t i = 0; i < 43; ++i) {
    std::string line = "   ";
    line += std::to_string(1500 - 17 * i);
    line += " messages of ";
    line += groups[i % std::size(groups)];
    if (i >= 6) {
      line += '.';
      line += std::to_string(i / 6);
    }
    line += " were not transferred: the palmtop's lists are full.";
    ui.printLine(line);
  }
  ui.printLine("");
  for (const char* line : {"   Processing complete", "", "   Copy ALL files from TOPSION",
                           "   directory to the MERPSION", "   directory on your Psion", ""})
    ui.printLine(line);
  ui.printProgress({"   Total size of files is ", "23714.6", "K"}, true);
  ok = shoot(&window, out.filePath("merpsion.png")) && ok;
  window.show();

  merpsion::NewsgroupSelection selection;
  selection.entries = {"merrow.announce",     "merrow.help.hardware",      "merrow.help.software",
                       "comp.sys.psion.misc", "comp.sys.psion.programmer", "uk.telecom"};
  selection.selected = {true, false, false, false, false, false};
  auto* merread = window.ui().selector().dialog();
  merread->fill(selection);
  ok = shoot(merread, out.filePath("merread.png")) && ok;

  auto* setup = window.setup().dialog();
  setup->merrowText()->setText(QDir::current().filePath("merrow"));
  setup->rcomText()->setText(QDir::current().filePath("rcom"));
  setup->chooseModel(&merpsion::palmtop::models().front());
  setup->selectDrive(1);
  ok = shoot(setup, out.filePath("mersetup.png")) && ok;

  merpsion::gui::DirectoryDialog browser(QDir::currentPath(), &window);
  browser.setPattern(QString::fromLatin1(merpsion::store::kStoreFileName));
  ok = shoot(&browser, out.filePath("merdir.png")) && ok;
  return ok ? 0 : 1;
}
