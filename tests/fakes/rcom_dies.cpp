// SPDX-License-Identifier: GPL-3.0-or-later
// A link program that fails in its own way, for the tests on Windows, where
// no /bin/sh script can stand in for rcom.exe: the real stand-in, in the
// directory real beside this program, carries out the command file, or only
// its first line, and then this program ends with a status, or at once as a
// killed program does. rcom-dies.txt beside it says which: "1 killed" (the
// first line, then killed; also when there is no such file), "all 3" (every
// line, then status 3). What the real one printed is passed on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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
  const std::string here =
      platform::pathText(platform::nativePath(platform::currentProgramPath()).parent_path());
  std::string lines = "1", ending = "killed";
  if (const auto how = platform::readFile(platform::joinPath(here, "rcom-dies.txt"))) {
    std::istringstream words(*how);
    words >> lines >> ending;
  }
  std::string given = commandFile;
  if (lines == "1") {
    const std::size_t lineEnd = text->find('\n');
    given = commandFile + ".part";
    if (!platform::writeFile(
            given, text->substr(0, lineEnd == std::string::npos ? text->size() : lineEnd + 1)))
      return 2;
  }
  std::vector<std::string> args(argv + 1, argv + argc - 1);
  args.push_back(given);
  const auto real = merpsion::testing::runProcess(
      merpsion::testing::programFile(platform::joinPath(here, "real"), "rcom"), args,
      platform::pathText(std::filesystem::current_path()));
  std::fputs(real.out.c_str(), stdout);
  std::fputs(real.err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  if (given != commandFile) (void)platform::removeFile(given);
  if (ending != "killed") return std::atoi(ending.c_str());
  TerminateProcess(GetCurrentProcess(), merpsion::testing::kKilledStatus);
  return merpsion::testing::kKilledStatus;
}
