// SPDX-License-Identifier: GPL-3.0-or-later
// An exclusive lock on one file, which the system releases when the process
// ends in any way (a kill too), and the short text its holder keeps in the
// file so that a process that finds it locked can say who holds it.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace merpsion::platform {

class FileLock {
 public:
  enum class Attempt { Taken, HeldElsewhere };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the file at path (creating it when missing) and tries once to take
  // its lock, without waiting. HeldElsewhere when another holder has it (a
  // second FileLock in this process counts as another holder); a failure is
  // a sentence naming the file and the reason. The lock is not handed down
  // to programs this process starts.
  [[nodiscard]] Result<Attempt> tryLock(const std::string& path);

  bool held() const;

  // Replaces the file's text while the lock is held. A failure gives the
  // system's reason.
  [[nodiscard]] Status writeNote(std::string_view text);

  // Empties the file and lets the lock go (the destructor does the same).
  void release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The text a holder keeps in the lock file at path; "" when there is none.
std::string lockNote(const std::string& path);

}  // namespace merpsion::platform
