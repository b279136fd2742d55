// SPDX-License-Identifier: GPL-3.0-or-later
// What a command-line program needs of its console and its command line on
// both systems.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace merpsion::platform {

// Makes the console show the store's text as it is: on Windows its input and
// output code pages become cp1252 (the store's character set); nothing
// elsewhere.
void prepareConsole();

// Puts the program's arguments, as UTF-8 texts like every path the program
// carries, in place of main's argc and argv while it lives (on Windows they
// come from the wide-character command line, since argv holds them in the
// ANSI code page; elsewhere argv stays as it is).
class Utf8Arguments {
 public:
  Utf8Arguments(int& argc, char**& argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace merpsion::platform
