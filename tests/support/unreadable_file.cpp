// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/unreadable_file.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/paths.h"
#else
#include <sys/stat.h>
#endif

namespace merpsion::testing {

#ifdef _WIN32

// Blocks reading of a file for an object's lifetime, and the destructor undoes only what the
// constructor managed to do.
UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  const HANDLE file = CreateFileW(platform::nativePath(path).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  made_ = file != INVALID_HANDLE_VALUE;
  // Failure is INVALID_HANDLE_VALUE, not null, so it must not reach handle_, which the destructor
  // tests for null.
  if (made_) handle_ = file;
}

UnreadableFile::~UnreadableFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  made_ = ::chmod(path.c_str(), 0) == 0;
}

UnreadableFile::~UnreadableFile() {
  // The mode becomes 0644 whatever it was before.
  if (made_) ::chmod(path_.c_str(), 0644);
}

#endif

}  // namespace merpsion::testing
