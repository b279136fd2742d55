// SPDX-License-Identifier: GPL-3.0-or-later
// A reconciliation for the tests on Windows, where a test cannot fork one to
// kill: merpsion-reconcile-held WORKDIR INCOMINGDIR STORE READYFILE applies
// the returned lists in INCOMINGDIR to STORE; once its changes are being
// written (the store's rollback journal has content) it writes READYFILE and
// waits to be killed. Ends with 2 when it finished without being caught in
// the middle, 3 when it could not say it was ready.
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "reconcile/reconcile.h"
#include "support/recording_ui.h"

int main(int argc, char** argv) {
  namespace platform = merpsion::platform;
  const platform::Utf8Arguments utf8(argc, argv);
  if (argc != 5) return 2;
  merpsion::AppState state;
  state.workDir = argv[1];
  state.incomingDir = argv[2];
  state.storePath = argv[3];
  const std::string ready = argv[4];
  const std::string journal = state.storePath + "-journal";
  merpsion::testing::RecordingUi ui;
  bool told = false;
  ui.onYield = [&] {
    if (!told && platform::fileSize(journal).value_or(0) > 0) {
      told = true;
      if (!platform::writeFile(ready, "writing")) ExitProcess(3);
      for (;;) Sleep(INFINITE);
    }
  };
  (void)merpsion::applyReturnedLists(state, ui);
  return 2;
}
