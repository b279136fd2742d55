// merpsion: the desktop program. No arguments; the program directory is the
// current directory at start.
#include <QApplication>

#include "app/app_state.h"
#include "app/startup.h"
#include "gui/main_window.h"
#include "gui/window_kit.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  merpsion::gui::useControlFont();
  merpsion::AppState state;
  merpsion::gui::MainWindow window(state, merpsion::platform::systemLauncher());
  window.startUp(merpsion::programDirectory());
  return app.exec();
}
