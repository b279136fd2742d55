// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace merpsion::testing {

// Gives a test a scratch directory tied to an object's life, plus helpers to write, read and list
// files. writeBytes and readBytes report trouble as a non-fatal test failure, so the test runs on;
// the listing helpers treat an error as the end of the list. fileContents is built from fileNames
// and readBytes, so two directories can be compared with ==.
TempDir::TempDir() {
  // A new directory of a random name, made by this call alone.
  std::random_device random;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "merpsion-test-%08x", static_cast<unsigned>(random()));
    const fs::path candidate = base / name;
    // False for a name already taken as well as for an error, so an existing directory is never
    // adopted; the next attempt draws another name.
    if (fs::create_directory(candidate, ec)) {
      path_ = platform::pathText(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temporary directory";
}

TempDir::~TempDir() {
  // The error_code overloads keep a filesystem error from throwing out of the destructor.
  std::error_code ec;
  // Make unreadable test files removable again before removing the tree.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
  return platform::joinPath(path_, name);
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(platform::nativePath(path), std::ios::binary);
  out << bytes;
  // A failed open also leaves the stream in a failed state, so this check covers a missing
  // directory too.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(platform::nativePath(path), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  // An empty file sets failbit on s, which does no harm: str() still gives "".
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> fileNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, not a test failure.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    names.push_back(platform::pathText(it->path().filename()));
  // Directory iteration has no set order, so callers that compare lists rely on this sort.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::pair<std::string, std::string>> fileContents(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& name : fileNames(dir)) all.emplace_back(name, readBytes(dir + "/" + name));
  return all;
}

int entryCount(const std::string& dir, const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::path(dir) / name, ec) ? 1 : 0;
}

}  // namespace merpsion::testing
