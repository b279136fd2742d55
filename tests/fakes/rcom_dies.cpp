// SPDX-License-Identifier: GPL-3.0-or-later
// A link program that dies in the middle of its work, for the tests on
// Windows, where no /bin/sh script can stand in for rcom.exe: the real
// stand-in, in real\ beside this program, carries out the first line of the
// command file, and then this program ends at once, as one killed does,
// with the rest undone. What the real one printed is passed on.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/test_process.h"

int main(int argc, char** argv) {
  namespace platform = merpsion::platform;
  const platform::Utf8Arguments utf8(argc, argv);
  if (argc < 2) return 2;
  const std::string commandFile = argv[argc - 1];
  const auto text = platform::readFile(commandFile);
  if (!text) return 2;
  const std::size_t lineEnd = text->find('\n');
  const std::string part = commandFile + ".part";
  if (!platform::writeFile(
          part, text->substr(0, lineEnd == std::string::npos ? text->size() : lineEnd + 1)))
    return 2;
  std::vector<std::string> args(argv + 1, argv + argc - 1);
  args.push_back(part);
  const std::string here =
      platform::pathText(platform::nativePath(platform::currentProgramPath()).parent_path());
  const auto real = merpsion::testing::runProcess(
      merpsion::testing::programFile(platform::joinPath(here, "real"), "rcom"), args,
      platform::pathText(std::filesystem::current_path()));
  std::fputs(real.out.c_str(), stdout);
  std::fputs(real.err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  (void)platform::removeFile(part);
  TerminateProcess(GetCurrentProcess(), merpsion::testing::kKilledStatus);
  return merpsion::testing::kKilledStatus;
}
