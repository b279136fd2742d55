// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary directories and small file helpers for tests.
#pragma once

#include <string>
#include <utility>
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
  // path() + the system's separator + name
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
// Each file of dir with its bytes, in the order of fileNames.
std::vector<std::pair<std::string, std::string>> fileContents(const std::string& dir);

}  // namespace merpsion::testing
