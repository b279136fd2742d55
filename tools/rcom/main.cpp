// SPDX-License-Identifier: GPL-3.0-or-later
// rcom: the link program's stand-in. "rcom /C/W+ FILE" carries out the
// command file FILE against the drive directories that rcom.ini beside the
// program maps. Exit status: 0 when every line succeeded, 1 when one failed,
// 2 when the command file or rcom.ini could not be used at all.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "merpsion/version.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "rcom/stand_in.h"

namespace {

// The directory the program was started from (so that a link to the program
// in another directory reads the rcom.ini there), else where it lives.
// A name with a separator ("/", on Windows "\\" too) is a path.
std::string programDirectory(const char* argv0) {
  namespace platform = merpsion::platform;
  std::error_code ec;
  const std::string started = argv0 ? argv0 : "";
  if (std::any_of(started.begin(), started.end(), platform::isSeparator))
    return platform::pathText(
        std::filesystem::absolute(platform::nativePath(started), ec).parent_path());
  return platform::pathText(platform::nativePath(platform::currentProgramPath()).parent_path());
}

// "/C/W+": one or more switches, each "/", a letter and an optional + or -.
bool isSwitches(const std::string& arg) {
  std::size_t i = 0;
  if (arg.empty()) return false;
  while (i < arg.size()) {
    if (arg[i] != '/' || i + 1 >= arg.size() ||
        !std::isalpha(static_cast<unsigned char>(arg[i + 1])))
      return false;
    i += 2;
    if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) ++i;
  }
  return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: rcom /C/W+ COMMANDFILE\n"
    "       rcom --help | --version\n"
    "The link program's stand-in: carries out the del, copy and dir/w lines of\n"
    "COMMANDFILE against the palmtop drives that the \"psion X = DIR\" lines of the\n"
    "rcom.ini beside the program map to directories.\n"
    "exit status: 0 every line succeeded, 1 a line failed, 2 the command file or\n"
    "rcom.ini could not be used\n";

int main(int argc, char** argv) {
  const merpsion::platform::Utf8Arguments utf8(argc, argv);
  std::string commandFile;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("rcom (MerPsion's stand-in) %s\n", merpsion::kVersion);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (isSwitches(arg)) continue;  // such as /C/W+
    if (!commandFile.empty()) {
      std::fprintf(stderr, "rcom: usage: rcom /C/W+ COMMANDFILE\n");
      return 2;
    }
    commandFile = arg;
  }
  if (commandFile.empty()) {
    std::fprintf(stderr, "rcom: usage: rcom /C/W+ COMMANDFILE\n");
    return 2;
  }

  const std::string dir = programDirectory(argv[0]);
  const std::string iniPath = merpsion::platform::joinPath(dir, "rcom.ini");
  const auto ini = merpsion::platform::readFile(iniPath);
  if (!ini) {
    std::fprintf(stderr, "rcom: %s could not be read: %s.\n", iniPath.c_str(),
                 merpsion::platform::lastErrorReason().c_str());
    return 2;
  }
  std::vector<std::string> problems;
  merpsion::rcom::Config config = merpsion::rcom::parseConfig(*ini, problems);
  for (const auto& p : problems) std::fprintf(stderr, "rcom: %s\n", p.c_str());

  const auto text = merpsion::platform::readFile(commandFile);
  if (!text) {
    std::fprintf(stderr, "rcom: the command file %s could not be read: %s.\n", commandFile.c_str(),
                 merpsion::platform::lastErrorReason().c_str());
    return 2;
  }
  merpsion::rcom::StandIn standIn(std::move(config), dir);
  std::vector<std::string> failures;
  standIn.runFile(*text, failures);
  for (const auto& f : failures)
    std::fprintf(stderr, "rcom: %s: %s\n", commandFile.c_str(), f.c_str());
  return failures.empty() ? 0 : 1;
}
