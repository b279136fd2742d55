// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion: the desktop program. No arguments besides --help and --version;
// the program directory is the current directory at start.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/startup.h"
#include "gui/main_window.h"
#include "gui/window_kit.h"
#include "merpsion/version.h"
#include "platform/process.h"

namespace {

constexpr const char kUsage[] =
    "usage: merpsion            the window, in the program directory (the current directory)\n"
    "       merpsion --help     this text\n"
    "       merpsion --version  the version\n"
    "merpsion-cli does the same work without a display (merpsion-cli --help).\n";

constexpr const char kNoDisplay[] =
    "merpsion: there is no display to show the window on; merpsion-cli does the same work "
    "without one (merpsion-cli --help)\n";

// While the window system is being reached, Qt's messages wait here: when it
// cannot be reached (Qt then ends the program), one line says so instead of
// Qt's advice to reinstall the application; when it can, they go on as usual.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
QList<HeldMessage>* heldMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (heldMessages) {
    heldMessages->append({type, text});
  } else if (previousHandler) {
    previousHandler(type, context, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("merpsion %s\n", merpsion::kVersion);
      return 0;
    }
  }

  QList<HeldMessage> held;
  heldMessages = &held;
  previousHandler = qInstallMessageHandler(holdMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(previousHandler);
  heldMessages = nullptr;
  for (const HeldMessage& m : held) {
    const QByteArray text = m.text.toLocal8Bit();
    switch (m.type) {
      case QtDebugMsg:
        qDebug("%s", text.constData());
        break;
      case QtInfoMsg:
        qInfo("%s", text.constData());
        break;
      case QtWarningMsg:
      case QtCriticalMsg:
      case QtFatalMsg:
        qWarning("%s", text.constData());
        break;
    }
  }

  merpsion::gui::useControlFont();
  merpsion::AppState state;
  merpsion::gui::MainWindow window(state, merpsion::platform::systemLauncher());
  window.startUp(merpsion::programDirectory());
  return app.exec();
}
