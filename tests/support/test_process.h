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

// Runs program (a path) with args in dir, standard input closed, and waits.
// A fileSizeLimit of 0 or more caps the size of any file the program writes
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that such writes fail with EFBIG),
// as a full disk would.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, long long fileSizeLimit = -1);

// A program started and not yet waited for.
struct StartedProcess {
  int pid = -1;
  int outFd = -1;
  int errFd = -1;
  std::string outPath;
  std::string errPath;
};

// Starts program as runProcess does, without waiting.
StartedProcess startProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, long long fileSizeLimit = -1);
// Waits for a started program and collects what it printed.
ProcessResult finishProcess(StartedProcess& process);

// Path of a program built by this project (merpsion-cli, rcom, ...).
std::string builtProgram(const std::string& name);

// Whether a text (what a program printed, a file) holds part.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace merpsion::testing
