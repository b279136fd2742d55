// SPDX-License-Identifier: GPL-3.0-or-later
// A parent for the tests on Windows, where a test cannot fork: starts a
// program through the system launcher, as MerPsion starts its link program,
// and waits for it. merpsion-test-parent ERRFILE PROGRAM [ARG...] sends the
// program's error output to ERRFILE. The tests kill this parent and look for
// the program it started.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  namespace platform = merpsion::platform;
  const platform::Utf8Arguments utf8(argc, argv);
  if (argc < 3) {
    std::fputs("usage: merpsion-test-parent ERRFILE PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  auto child = platform::systemLauncher().start(
      argv[2], std::vector<std::string>(argv + 3, argv + argc), platform::StartOptions{argv[1]});
  if (!child) {
    std::fprintf(stderr, "%s\n", child.reason().c_str());
    return 1;
  }
  return (*child)->wait();
}
