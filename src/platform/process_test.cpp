// SPDX-License-Identifier: GPL-3.0-or-later
// The system launcher (the link runner starts the link program through it).
#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "support/test_process.h"
#endif
#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace merpsion::platform {
namespace {

#ifndef _WIN32

// poll returns the number of descriptors with an event: 1 here, 0 when timeoutMs ran out, -1 on
// failure. False therefore covers a timeout and an error alike, and a timeoutMs of 0 asks without
// waiting.
bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

TEST(SystemLauncher, TheNotifierBecomesReadableWhenTheChildEnds) {
  auto child = systemLauncher().start("/bin/sh", {"-c", "sleep 0.3; exit 3"});
  ASSERT_TRUE(child) << child.reason();
  ASSERT_GE((*child)->exitNotifier(), 0);
  EXPECT_FALSE(readable((*child)->exitNotifier(), 0));
  EXPECT_FALSE((*child)->finished());
  EXPECT_TRUE(readable((*child)->exitNotifier(), 10000));
  EXPECT_EQ((*child)->wait(), 3);
  EXPECT_TRUE((*child)->finished());
  EXPECT_EQ((*child)->wait(), 3);
}

TEST(SystemLauncher, ASignalGivesOneHundredTwentyEightPlusItsNumber) {
  auto child = systemLauncher().start("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(child) << child.reason();
  EXPECT_EQ((*child)->wait(), 128 + 9);
}

TEST(SystemLauncher, TerminateEndsTheProgramAndKillsOneThatIgnoresTheRequest) {
  struct Case {
    const char* script;
    int status;
  };
  // The program writes a line once it is running (and, in the second case,
  // ignoring SIGTERM), so that the request never comes before that.
  const Case cases[] = {
      {"echo up; exec sleep 30", 128 + 15},
      {"trap '' TERM; echo up; while :; do sleep 0.05; done", 128 + 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    auto child = systemLauncher().start(
        "/bin/sh", {"-c", std::string("exec >&") + std::to_string(out[1]) + "; " + c.script});
    close(out[1]);
    ASSERT_TRUE(child) << child.reason();
    char up[3] = {};
    ASSERT_EQ(read(out[0], up, sizeof up), 3);
    close(out[0]);
    EXPECT_EQ((*child)->terminate(std::chrono::milliseconds(200)), c.status);
    EXPECT_TRUE((*child)->finished());
    EXPECT_EQ((*child)->terminate(std::chrono::milliseconds(200)), c.status);  // ended already
  }
}

TEST(SystemLauncher, AProgramThatCannotStartIsNamed) {
  const auto started = systemLauncher().start("/nonexistent/rcom", {"/C/W+", "x"});
  EXPECT_FALSE(started);
  EXPECT_NE(started.reason().find("/nonexistent/rcom"), std::string::npos);
  EXPECT_NE(started.reason().find("could not be started"), std::string::npos);
}

TEST(SystemLauncher, TheErrorOutputGoesToTheNamedFile) {
  testing::TempDir dir;
  auto child = systemLauncher().start("/bin/sh", {"-c", "echo said >&2; echo out; exit 1"},
                                      StartOptions{dir.file("err.txt")});
  ASSERT_TRUE(child) << child.reason();
  EXPECT_EQ((*child)->wait(), 1);
  EXPECT_EQ(readFile(dir.file("err.txt")), "said\n");
}

#ifdef __linux__
// True while the process exists and is not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A parent killed with SIGKILL takes its link program with it.
TEST(SystemLauncher, TheChildEndsWithItsKilledParent) {
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    auto child = systemLauncher().start("/bin/sleep", {"30"});
    (void)child;
    std::this_thread::sleep_for(std::chrono::seconds(30));
    _exit(0);
  }
  // The parent's one child, as /proc lists it.
  pid_t grandchild = -1;
  for (int i = 0; i < 200 && grandchild < 0; ++i) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    children >> grandchild;
    if (grandchild <= 0) {
      grandchild = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(alive(grandchild));
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !alive(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  if (!gone) kill(grandchild, SIGKILL);
}

#endif  // __linux__

#else

// cmd.exe plays the program here, as /bin/sh does on POSIX.
std::string commandProcessor() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return pathText(std::filesystem::path(dir) / L"cmd.exe");
}

TEST(SystemLauncher, TheExitStatusComesBack) {
  auto child = systemLauncher().start(commandProcessor(), {"/c", "exit 3"});
  ASSERT_TRUE(child) << child.reason();
  EXPECT_EQ((*child)->exitNotifier(), -1);  // the window waits on the process instead
  EXPECT_EQ((*child)->wait(), 3);
  EXPECT_TRUE((*child)->finished());
  EXPECT_EQ((*child)->wait(), 3);
}

TEST(SystemLauncher, AnArgumentWithBlanksQuotesAndBackslashesArrivesWhole) {
  testing::TempDir dir;
  const std::string out = dir.file("args.txt");
  // rcom's command file names are paths such as C:\Program Files\x\; the
  // stand-in reads its arguments back with the C runtime's rules.
  const std::string tricky = "a b\\ \"c\"\\";
  auto child = systemLauncher().start(commandProcessor(), {"/c", "echo", tricky, ">", out});
  ASSERT_TRUE(child) << child.reason();
  EXPECT_EQ((*child)->wait(), 0);
  // cmd.exe echoes its command line as it got it: one quoted argument.
  EXPECT_EQ(readFile(out).value_or(""), "\"a b\\ \\\"c\\\"\\\\\" \r\n");
}

TEST(SystemLauncher, TerminateEndsTheProgramAndWhatItStarted) {
  testing::TempDir dir;
  // The program starts a second one that would run for a minute; both end.
  const std::string marker = dir.file("up");
  auto child = systemLauncher().start(
      commandProcessor(),
      {"/c", "echo up>" + marker + "& " + commandProcessor() + " /c ping -n 60 127.0.0.1 >NUL"});
  ASSERT_TRUE(child) << child.reason();
  for (int i = 0; i < 500 && !isRegularFile(marker); ++i) Sleep(10);
  ASSERT_TRUE(isRegularFile(marker));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ((*child)->terminate(std::chrono::milliseconds(200)), 1);
  EXPECT_TRUE((*child)->finished());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// The processes descended from parent, as the system lists them now.
std::vector<DWORD> descendantsOf(DWORD parent) {
  std::vector<std::pair<DWORD, DWORD> > all;  // id, parent's id
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    all.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  CloseHandle(snapshot);
  std::vector<DWORD> out{parent};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [id, of] : all)
      if (of == out[i] && id != parent) out.push_back(id);
  out.erase(out.begin());
  return out;
}

// A parent killed with TerminateProcess takes the program it started with
// it, and that program's own children, and lets go of the error output file
// they held (the next run makes it anew).
TEST(SystemLauncher, TheChildEndsWithItsKilledParent) {
  testing::TempDir dir;
  const std::string marker = dir.file("up");
  const std::string errorFile = dir.file("err.txt");
  testing::StartedProcess parent = testing::startProcess(
      testing::builtProgram("merpsion-test-parent"),
      {errorFile, commandProcessor(), "/c",
       "echo up>" + marker + "& " + commandProcessor() + " /c ping -n 60 127.0.0.1 >NUL"},
      dir.path());
  ASSERT_GT(parent.pid, 0) << parent.startError;
  for (int i = 0; i < 1000 && !isRegularFile(marker); ++i) Sleep(10);
  ASSERT_TRUE(isRegularFile(marker));
  std::vector<HANDLE> started;
  for (const DWORD id : descendantsOf(static_cast<DWORD>(parent.pid)))
    if (const HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id))
      started.push_back(h);
  ASSERT_GE(started.size(), 2u);  // cmd.exe and what it started, at least
  testing::killProcess(parent);
  EXPECT_EQ(testing::finishProcess(parent).status, testing::kKilledStatus);
  for (const HANDLE h : started) {
    const bool gone = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    EXPECT_TRUE(gone);
    if (!gone) TerminateProcess(h, 1);
    CloseHandle(h);
  }
  const HANDLE again = CreateFileW(nativePath(errorFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
}

TEST(SystemLauncher, AProgramThatCannotStartIsNamed) {
  const auto started = systemLauncher().start("C:\\nonexistent\\rcom.exe", {"/C/W+", "x"});
  EXPECT_FALSE(started);
  EXPECT_NE(started.reason().find("C:\\nonexistent\\rcom.exe"), std::string::npos);
  EXPECT_NE(started.reason().find("could not be started"), std::string::npos);
}

#endif

}  // namespace
// The processors this process may use: at least one, never more than the
// machine has.
TEST(Processors, UsableCountIsWithinTheMachine) {
  const int n = usableProcessorCount();
  EXPECT_GE(n, 1);
  if (const unsigned all = std::thread::hardware_concurrency(); all > 0) {
    EXPECT_LE(n, static_cast<int>(all));
  }
}

}  // namespace merpsion::platform
