// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli: the desktop program's operations without windows.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "merpsion/version.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace merpsion::cli;
  const merpsion::platform::Utf8Arguments utf8(argc, argv);
  merpsion::platform::prepareConsole();
  // A full file under a file size limit is a fault the operation reports
  // (and logs), not the end of the process.
  merpsion::platform::ignoreFileSizeSignal();
  const Args args(argv + 1, argv + argc);
  CommandLine line;
  try {
    line = readCommandLine(args);
  } catch (const UsageError& e) {
    const std::string usage = e.command().empty() ? usageText() : commandUsage(e.command());
    std::fprintf(stderr, "merpsion-cli: %s\n%s", e.what(), usage.c_str());
    if (!e.command().empty())
      std::fprintf(stderr, "(merpsion-cli %s --help for its options)\n", e.command().c_str());
    return kExitUsage;
  }
  switch (line.kind) {
    case CommandLine::Kind::Help:
      std::fputs((line.command.empty() ? usageText() : commandHelp(line.command)).c_str(), stdout);
      return kExitDone;
    case CommandLine::Kind::Version:
      std::printf("merpsion-cli %s\n", merpsion::kVersion);
      return kExitDone;
    case CommandLine::Kind::Run:
      break;
  }
  try {
    CliUi ui;
    return runCommandLine(line, ui);
  } catch (const std::exception& e) {
    // Operations report their own faults; this is the last line of defence.
    std::fprintf(stderr, "MerPsion: %s\n", e.what());
    return kExitProblem;
  }
}
