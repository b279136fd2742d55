// Running this project's programs from tests.
#pragma once

#include <string>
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

// Path of a program built by this project (merpsion-cli, rcom, ...).
std::string builtProgram(const std::string& name);

}  // namespace merpsion::testing
