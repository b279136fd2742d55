// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows console: a terminal is a console handle (GetConsoleMode
// succeeds), the code page is the store's, and the arguments come from the
// wide-character command line.
#include <windows.h>
// After windows.h:
#include <io.h>
#include <shellapi.h>

#include "platform/console.h"
#include "platform/wide-win32.h"

namespace merpsion::platform {

void prepareConsole() {
  SetConsoleOutputCP(1252);
  SetConsoleCP(1252);
}

Utf8Arguments::Utf8Arguments(int& argc, char**& argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide || count < 1) return;
  for (int i = 0; i < count; ++i) texts_.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  for (auto& t : texts_) pointers_.push_back(t.data());
  pointers_.push_back(nullptr);
  argc = count;
  argv = pointers_.data();
}

}  // namespace merpsion::platform
