// Temporary directories and small file and process helpers for tests.
#pragma once

#include <string>
#include <vector>

namespace merpsion::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to a file, creating its directories. Fails the test on error.
void writeBytes(const std::string& path, const std::string& bytes);
// The file's bytes; "" (and a test failure) when it cannot be read.
std::string readBytes(const std::string& path);
// 1 when dir holds an entry of that name, else 0.
int entryCount(const std::string& dir, const std::string& name);
// Names of the files in dir, sorted.
std::vector<std::string> fileNames(const std::string& dir);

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
