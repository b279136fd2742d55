// SPDX-License-Identifier: GPL-3.0-or-later
// A link program that fails in its own way, for the tests on Windows, where
// no /bin/sh script can stand in for rcom.exe: the real stand-in, in the
// directory real beside this program, carries out the command file, or only
// its first line, and then this program ends with a status, or at once as a
// killed program does. rcom-dies.txt beside it says which: "1 killed" (the
// first line, then killed; also when there is no such file), "all 3" (every
// line, then status 3), "split DIR" (the first line, then DIR removed, then
// the other lines). What the real one printed is passed on. "hold" plays
// a link program that hangs: while a file hold exists beside this program,
// it writes its process id there and waits a minute before it does anything;
// without one, the real stand-in carries out the whole file. "half", FILE and
// PIDFILE on lines of their own play one that hangs in the middle of a copy:
// it writes half a file at FILE (relative to the directory above the command
// file's), then its process id at PIDFILE, and waits five minutes.
// "cut" carries out the whole file and then, when it copied, cuts the first
// staged reply (in repstage beside the command file) to its first 20 bytes.
// "faildel" ends with status 1 at once for a command file with del lines and
// carries out any other; "delkillsparent" does the same after it killed the
// program that started it.
#include <windows.h>
// tlhelp32.h uses what windows.h declares
#include <tlhelp32.h>

#include <algorithm>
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

namespace {

// Whether a line of text starts with word.
bool hasLineStarting(const std::string& text, const std::string& word) {
  return text.starts_with(word) || text.find("\n" + word) != std::string::npos;
}

// The id of the process that started this one, 0 when it cannot be found.
DWORD parentProcessId() {
  DWORD parent = 0;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent;
       more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = merpsion::platform;
  const platform::Utf8Arguments utf8(argc, argv);
  if (argc < 2) return 2;
  const std::string commandFile = argv[argc - 1];
  const auto text = platform::readFile(commandFile);
  if (!text) return 2;
  const std::string here =
      platform::pathText(platform::nativePath(platform::currentProgramPath()).parent_path());
  const std::string how =
      platform::readFile(platform::joinPath(here, "rcom-dies.txt")).value_or("1 killed");
  std::string lines, ending;
  std::istringstream(how) >> lines >> ending;
  if (lines == "half") {
    std::istringstream rest(how);
    std::string word, half, pidFile;
    std::getline(rest, word);
    std::getline(rest, half);
    std::getline(rest, pidFile);
    const std::filesystem::path programDir =
        platform::nativePath(commandFile).parent_path().parent_path();
    const std::filesystem::path halfFile = programDir / platform::nativePath(half);
    std::error_code ignored;
    std::filesystem::create_directories(halfFile.parent_path(), ignored);
    if (!platform::writeFile(platform::pathText(halfFile), "half") ||
        !platform::writeFile(pidFile, std::to_string(platform::currentProcessId())))
      return 2;
    Sleep(5 * 60 * 1000);
    return 1;
  }
  if (lines == "hold") {
    const std::string hold = platform::joinPath(here, "hold");
    if (platform::isRegularFile(hold)) {
      if (!platform::writeFile(hold, std::to_string(platform::currentProcessId()))) return 2;
      Sleep(60 * 1000);
      return 1;
    }
    lines = "all";
    ending = "real";
  }
  if (lines == "faildel" || lines == "delkillsparent") {
    if (hasLineStarting(*text, "del")) {
      if (lines == "delkillsparent") {
        const DWORD parent = parentProcessId();
        if (parent == 0) return 2;
        merpsion::testing::killProcess(static_cast<int>(parent));
      }
      return 1;
    }
    lines = "all";
    ending = "real";
  }
  std::vector<std::string> args(argv + 1, argv + argc - 1);
  // The real stand-in on part of the command file (its text in a file of its
  // own beside it, removed after), what it printed passed on.
  const auto carryOut = [&](const std::string& part) {
    const std::string given = part == *text ? commandFile : commandFile + ".part";
    if (given != commandFile && !platform::writeFile(given, part)) return 2;
    std::vector<std::string> withFile = args;
    withFile.push_back(given);
    const auto real = merpsion::testing::runProcess(
        merpsion::testing::programFile(platform::joinPath(here, "real"), "rcom"), withFile,
        platform::pathText(std::filesystem::current_path()));
    std::fputs(real.out.c_str(), stdout);
    std::fputs(real.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (given != commandFile) (void)platform::removeFile(given);
    return real.status;
  };
  if (lines == "cut") {
    const int status = carryOut(*text);
    if (!hasLineStarting(*text, "copy")) return status;
    const std::filesystem::path stage =
        platform::nativePath(commandFile).parent_path() / "repstage";
    std::vector<std::filesystem::path> staged;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(stage, ignored))
      if (entry.is_regular_file()) staged.push_back(entry.path());
    if (staged.empty()) return status;
    const std::string first = platform::pathText(*std::min_element(staged.begin(), staged.end()));
    const auto bytes = platform::readFile(first);
    if (!bytes || !platform::writeFile(first, bytes->substr(0, 20))) return 2;
    return status;
  }
  const std::size_t lineEnd = text->find('\n');
  const std::string firstLine =
      text->substr(0, lineEnd == std::string::npos ? text->size() : lineEnd + 1);
  if (lines == "split") {
    // "split DIR": the first line, then DIR removed, then the other lines.
    const std::string dir = how.substr(how.find(' ') + 1);
    (void)carryOut(firstLine);
    std::error_code ignored;
    std::filesystem::remove_all(platform::nativePath(dir), ignored);
    return carryOut(text->substr(firstLine.size()));
  }
  const int status = carryOut(lines == "1" ? firstLine : *text);
  if (ending == "real") return status;
  if (ending != "killed") return std::atoi(ending.c_str());
  TerminateProcess(GetCurrentProcess(), merpsion::testing::kKilledStatus);
  return merpsion::testing::kKilledStatus;
}
