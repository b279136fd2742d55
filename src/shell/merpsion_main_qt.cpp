// merpsion: the desktop program. No arguments; the program directory is the
// current directory at start.
#include <QApplication>

#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/window_kit_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  merpsion::windows::useControlFont();
  merpsion::AppState state;
  merpsion::windows::MainWindow window(state, merpsion::platform::systemLauncher());
  window.startUp(merpsion::programDirectory());
  return app.exec();
}
