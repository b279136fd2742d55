// SPDX-License-Identifier: GPL-3.0-or-later
// Running this project's programs from tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merpsion::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program (a path) with args in dir, standard input closed (the null
// device), and waits. A fileSizeLimit of 0 or more caps the size of any file
// the program writes (RLIMIT_FSIZE, with SIGXFSZ ignored so that such writes
// fail with EFBIG), as a full disk would; POSIX only (see kHasFileSizeLimit).
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, long long fileSizeLimit = -1);

#ifdef _WIN32
inline constexpr bool kHasFileSizeLimit = false;
#else
inline constexpr bool kHasFileSizeLimit = true;
#endif

// Why the full-disk cases run on POSIX alone: Windows gives a process no
// file-size limit, wine honours no disk quota, and a small volume to fill
// would need the right to mount one, which neither the tests nor CI have.
inline constexpr const char* kFullDiskIsPosixOnly =
    "a full disk played with RLIMIT_FSIZE (Windows has no file-size limit for a process, wine "
    "no disk quota, and a small volume would need the right to mount one)";

// Ends the test as skipped on Windows, for a case that needs what only POSIX
// has (a /bin/sh stand-in, mode bits that lock out the owner).
#ifdef _WIN32
#define MERPSION_POSIX_ONLY(why) GTEST_SKIP() << "POSIX only: " << why
#else
#define MERPSION_POSIX_ONLY(why) static_cast<void>(0)
#endif

// Ends the test as skipped on Windows for a case that is not made portable
// yet (the reason says what differs there).
#ifdef _WIN32
#define MERPSION_NOT_YET_ON_WINDOWS(why) GTEST_SKIP() << "not yet portable to Windows: " << why
#else
#define MERPSION_NOT_YET_ON_WINDOWS(why) static_cast<void>(0)
#endif

// A program started and not yet waited for.
struct StartedProcess {
  int pid = -1;
  void* handle = nullptr;  // Windows: the process handle
  int outFd = -1;
  int errFd = -1;
  std::string outPath;
  std::string errPath;
  std::string startError;  // Windows: why the program could not be started
};

// Starts program as runProcess does, without waiting.
StartedProcess startProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, long long fileSizeLimit = -1);
// Waits for a started program and collects what it printed.
ProcessResult finishProcess(StartedProcess& process);

// Ends a started program at once, as kill -9 does (TerminateProcess on
// Windows); finishProcess collects it, with the status kKilledStatus.
inline constexpr int kKilledStatus = 128 + 9;
void killProcess(const StartedProcess& process);
void killProcess(int pid);

// Path of a program built by this project (merpsion-cli, rcom, ...), with
// the system's program suffix (.exe on Windows).
std::string builtProgram(const std::string& name);

// dir + separator + name + the system's program suffix ("rcom.exe" on Windows).
std::string programFile(const std::string& dir, const std::string& name);

// True when the tests run as root (who reads every file); never on Windows.
bool runningAsRoot();

// Sets or removes a variable of this process's environment.
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// Whether a text (what a program printed, a file) holds part.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace merpsion::testing
