// SPDX-License-Identifier: GPL-3.0-or-later
// A file that no program can read while the test holds it.
#pragma once

#include <string>

namespace merpsion::testing {

// Makes the file at path unreadable for as long as the object lives, and
// readable again when it goes: on POSIX its mode bits become 0 (root reads
// it all the same: see runningAsRoot); on Windows it is held open with no
// sharing, so that every other open of it, by any process, fails with a
// sharing violation (and so do its rename and removal).
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // False when the file could not be made unreadable (the test then fails).
  bool made() const { return made_; }

 private:
  std::string path_;
  void* handle_ = nullptr;  // Windows: the file, held open
  bool made_ = false;
};

}  // namespace merpsion::testing
