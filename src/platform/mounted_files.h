// SPDX-License-Identifier: GPL-3.0-or-later
// File operations on a directory that another program serves (a palmtop's
// drive mounted by plpfuse), each giving the system's own error: the caller
// tells a palmtop that went away from a full drive or a missing file by it.
// Sizes are read past every cache, so that a file cut short on the far side
// is seen as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace merpsion::platform {

struct MountedEntry {
  std::string name;
  bool directory = false;
};

// The entries of dir (without "." and ".."), in the order the system gives;
// directory is what the listing says, which freshSize can confirm.
std::error_code listMounted(const std::string& dir, std::vector<MountedEntry>& entries);

// The size of the file at path as the far side holds it now; directory, when
// given, is set to whether it is a directory (a server may tell that wrongly
// in its listing: plpfuse does for the drives).
std::error_code freshSize(const std::string& path, std::uint64_t& size, bool* directory = nullptr);

// Copies the file at from to to (created anew, replacing one there), in
// pieces; progress is told the bytes copied so far after each piece and
// returns false to stop the copy (which then gives operation_canceled and
// leaves to part-written). to is flushed and closed before success.
std::error_code copyMounted(const std::string& from, const std::string& to,
                            const std::function<bool(std::uint64_t)>& progress);

std::error_code removeMounted(const std::string& path);
// Renames from to to; to must not exist.
std::error_code renameMounted(const std::string& from, const std::string& to);
std::error_code makeMountedDirectory(const std::string& path);
// Removes a directory and the files in it.
std::error_code removeMountedDirectory(const std::string& path);

// The bytes free for files on the file system that holds path.
std::error_code freeSpaceAt(const std::string& path, std::uint64_t& bytes);

// True for the errors of a device that is not there: no medium, no such
// device, not connected.
bool isNotConnected(std::error_code error);
// True for a full device.
bool isNoSpace(std::error_code error);
// The system's text for an error, in lower case ("no medium found").
std::string errorText(std::error_code error);

// An exclusive lock on a directory, released when this is destroyed or the
// process ends; only processes of this machine see it.
class DirectoryLock {
 public:
  enum class Attempt { Taken, HeldElsewhere, Failed };
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Tries once, without waiting.
  Attempt tryLock(const std::string& dir, std::error_code& error);

 private:
  int fd_ = -1;
};

}  // namespace merpsion::platform
