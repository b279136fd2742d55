// SPDX-License-Identifier: GPL-3.0-or-later
// The palmtop double's drives: directories of this machine served as the
// drives of a Psion. Psion paths ("M:\merpsion\msg00001.msg") are matched
// without regard to letter case, as the palmtop does, and keep the case they
// were created with. A path that would leave its drive is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace merpsion::palmdouble {

// What a Psion path resolved to.
struct ResolvedPath {
  char drive = 0;              // 'A' to 'Z'
  std::filesystem::path host;  // the file or directory here (may not exist yet)
  bool parentExists = false;   // its directory exists
  bool isRoot = false;         // the drive itself ("M:\")
};

class PalmDrives {
 public:
  // Serves dir as the drive letter (A to Z); capacity bytes of room in all.
  void add(char letter, const std::filesystem::path& dir, std::uint64_t capacity);
  bool has(char letter) const;
  const std::map<char, std::filesystem::path>& drives() const { return dirs_; }
  // Every drive's room, in bytes (a full drive is made by setting it low).
  void setCapacity(std::uint64_t capacity) { capacity_ = capacity; }
  std::uint64_t capacity() const { return capacity_; }

  // "M:\a\b", "m:/a/b\" or "M:\a\*.*" (a trailing wildcard or separator is
  // dropped); nothing when the name is not a path on a served drive or holds
  // ".", "..", a colon or a control character in a part.
  std::optional<ResolvedPath> resolve(const std::string& psionPath) const;

  // Bytes held by the files of the drive.
  std::uint64_t used(char letter) const;
  std::uint64_t freeSpace(char letter) const;

 private:
  std::map<char, std::filesystem::path> dirs_;
  std::uint64_t capacity_ = 0;
};

// The name in dir that equals name without regard to ASCII letter case, or
// name itself when there is none.
std::string matchEntry(const std::filesystem::path& dir, const std::string& name);

}  // namespace merpsion::palmdouble
