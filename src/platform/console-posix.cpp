// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include "platform/console.h"

namespace merpsion::platform {

bool isTerminal(std::FILE* stream) {
  return stream && ::isatty(::fileno(stream)) == 1;
}

void prepareConsole() {}

Utf8Arguments::Utf8Arguments(int&, char**&) {}

}  // namespace merpsion::platform
