// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include "platform/console.h"

namespace merpsion::platform {

// Does nothing: console, argc and argv stay as they are.
void prepareConsole() {}

Utf8Arguments::Utf8Arguments(int&, char**&) {}

}  // namespace merpsion::platform
