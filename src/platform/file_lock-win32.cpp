// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of file_lock.h: LockFileEx on one byte far past the note, since a locked range
// cannot be read by others; the handle is not inherited by started programs.
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/wide-win32.h"

namespace merpsion::platform {

namespace {

// Holds an exclusive lock on a file through an open handle and keeps a short note about the holder
// at the file's start. tryLock must succeed before writeNote can work, and release empties the
// note, unlocks and closes. Locking and unlocking both take their range from one function, because
// Windows unlocks only exactly the range that was locked.
OVERLAPPED lockedRange() {
  OVERLAPPED range{};
  range.Offset = 0;
  range.OffsetHigh = 1;  // the byte at 4 GB: never part of the note
  return range;
}

}  // namespace

FileLock::~FileLock() {
  release();
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) {
  // Leaves one owner, so the moved-from object's destructor releases nothing.
  other.handle_ = nullptr;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Result<FileLock::Attempt> FileLock::tryLock(const std::string& path) {
  // A lock already held is given up first, so after a failed attempt this object holds none.
  release();
  // Sharing lets other programs open the file while it is locked, to try the lock or read the
  // note.
  HANDLE h = CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return failure("The lock file " + path +
                   " could not be opened: " + win32::reasonText(GetLastError()) + ".");
  OVERLAPPED range = lockedRange();
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    // Taken before CloseHandle, which may change the last error.
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION) return Attempt::HeldElsewhere;
    return failure("The file " + path + " could not be locked: " + win32::reasonText(code) + ".");
  }
  handle_ = h;
  return Attempt::Taken;
}

bool FileLock::held() const {
  return handle_ != nullptr;
}

Status FileLock::writeNote(std::string_view text) {
  if (!handle_) return failure("the lock is not held");
  HANDLE h = static_cast<HANDLE>(handle_);
  // The old note is cut off first, so a shorter one leaves no remains behind it.
  if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h))
    return failure(win32::reasonText(GetLastError()));
  DWORD written = 0;
  if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return failure(win32::reasonText(GetLastError()));
  if (written != text.size()) return failure(win32::reasonText(ERROR_WRITE_FAULT));
  return {};
}

void FileLock::release() {
  if (!handle_) return;
  HANDLE h = static_cast<HANDLE>(handle_);
  // Emptied while the lock is still held, so that a next holder's note cannot be wiped.
  if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) SetEndOfFile(h);
  OVERLAPPED range = lockedRange();
  UnlockFileEx(h, 0, 1, 0, &range);
  CloseHandle(h);
  handle_ = nullptr;
}

}  // namespace merpsion::platform
