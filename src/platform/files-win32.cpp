// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of files.h: every path goes to the wide-character
// functions, and a failure's sentence carries the system's own reason.
#include <windows.h>
// After windows.h:
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_trace.h"
#include "platform/files.h"
#include "platform/wide-win32.h"

namespace merpsion::platform {

namespace {

using win32::widen;

// The reason of the last failed call; errno is set to match it.
std::string lastWindowsReason() {
  const DWORD code = GetLastError();
  errno = win32::errnoFor(code);
  return win32::reasonText(code);
}

bool writeAll(HANDLE h, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

// The full path of path (GetFullPathNameW), or "" when it has none.
std::wstring fullPath(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  const DWORD m = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (m == 0 || m >= n) return {};
  out.resize(m);
  return out;
}

bool isSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

Result<std::FILE*> openFile(const std::string& path, const char* mode) {
  std::FILE* file = _wfopen(widen(path).c_str(), widen(mode).c_str());
  if (!file) return failure(lastErrorReason());
  return file;
}

Status replaceFile(const std::string& path, std::string_view bytes) {
  const auto notWritten = [&path](const std::string& reason) {
    return failure("The file " + path + " could not be written: " + reason + ".");
  };
  const std::wstring target = widen(path);
  const std::wstring temp = target + L".new-" + std::to_wstring(GetCurrentProcessId());
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return notWritten(lastWindowsReason());
  if (!writeAll(h, bytes) || !FlushFileBuffers(h)) {
    const std::string reason = lastWindowsReason();
    CloseHandle(h);
    DeleteFileW(temp.c_str());
    return notWritten(reason);
  }
  CloseHandle(h);
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string reason = lastWindowsReason();
    DeleteFileW(temp.c_str());
    return notWritten(reason);
  }
  const std::string tempName = path + ".new-" + std::to_string(GetCurrentProcessId());
  traceFileEvent(FileEvent::Write, tempName);
  traceFileEvent(FileEvent::Flush, tempName);
  traceFileEvent(FileEvent::Rename, path);
  // MOVEFILE_WRITE_THROUGH returns once the new name is on the disk.
  traceFileEvent(FileEvent::FlushDirectory, path);
  return {};
}

Status flushFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool ok = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
  const std::string reason = ok ? std::string() : lastWindowsReason();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok)
    return failure("The file " + path + " could not be flushed to the disk: " + reason + ".");
  traceFileEvent(FileEvent::Flush, path);
  return {};
}

// FlushFileBuffers waits for the disk; there is no call that only starts it.
void startWritingToDisk(std::FILE*) {}

Status flushDirectory(const std::string& path) {
  // NTFS keeps its names in its own journal: nothing to flush by hand.
  traceFileEvent(FileEvent::FlushDirectory, path);
  return {};
}

Result<std::FILE*> openFileInside(const std::string& dir, std::string_view relative) {
  const auto outside = [] { return failure("the path leads out of the directory"); };
  bool named = false;
  for (std::size_t p = 0; p <= relative.size();) {
    std::size_t end = relative.find_first_of("\\/", p);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(p, end - p);
    if (part == ".." || part.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
      return outside();
    if (!part.empty() && part != ".") named = true;
    p = end + 1;
  }
  if (!named) return failure("the path names no file");
  std::wstring base = fullPath(widen(dir));
  const std::wstring full = fullPath(widen(dir + std::string(relative)));
  while (!base.empty() && isSlash(base.back())) base.pop_back();
  if (base.empty() || full.size() <= base.size() + 1 || !isSlash(full[base.size()]) ||
      CompareStringOrdinal(base.data(), static_cast<int>(base.size()), full.data(),
                           static_cast<int>(base.size()), TRUE) != CSTR_EQUAL)
    return outside();
  // No link or junction on the way from dir to the file.
  for (std::size_t i = base.size() + 1; i <= full.size(); ++i) {
    if (i < full.size() && !isSlash(full[i])) continue;
    const DWORD attributes = GetFileAttributesW(full.substr(0, i).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failure(lastWindowsReason());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return outside();
    if (i == full.size() && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
      return failure("not a regular file");
  }
  std::FILE* file = _wfopen(full.c_str(), L"rb");
  if (!file) return failure(lastErrorReason());
  return file;
}

Result<ExchangeResult> exchangeDirectories(const std::string&, const std::string&) {
  return ExchangeResult::Unsupported;  // Windows has no atomic exchange of two names
}

Status renameDirectory(const std::string& from, const std::string& to) {
  const std::wstring target = widen(to);
  RemoveDirectoryW(target.c_str());  // an empty one only; a full one makes the move fail
  if (!MoveFileExW(widen(from).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
    return failure(lastWindowsReason());
  return {};
}

Result<MoveResult> moveNoReplace(const std::string& from, const std::string& to,
                                 std::string_view what) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken;
  // on another volume the system copies the file, flushes it and removes the
  // original (MOVEFILE_COPY_ALLOWED with MOVEFILE_WRITE_THROUGH).
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                  MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    traceFileEvent(FileEvent::Rename, to);
    return MoveResult::Moved;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
    errno = EEXIST;
    return MoveResult::Taken;
  }
  Status status = failure("The " + std::string(what) + " " + from + " could not be moved to " + to +
                          ": " + win32::reasonText(code) + ".");
  errno = win32::errnoFor(code);
  return status;
}

// A console handle is a terminal; _isatty would also count the null device
// (NUL), so that without a console the program would ask and read its end
// as Cancel.
bool isTerminal(std::FILE* file) {
  if (!file) return false;
  const intptr_t handle = _get_osfhandle(_fileno(file));
  if (handle == -1) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

Status flushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) return failure(lastErrorReason());
  return {};
}

Status copyFileBytes(const std::string& from, const std::string& to) {
  if (!CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) {
    const std::string reason = lastWindowsReason();
    DeleteFileW(widen(to).c_str());
    return failure("The file " + to + " could not be written from " + from + ": " + reason + ".");
  }
  traceFileEvent(FileEvent::Write, to);
  return {};
}

Status swapInKeepingBackup(const std::string& fresh, const std::string& path,
                           const std::string& backup) {
  // ReplaceFile renames path to backup and fresh to path, as one step of the
  // file system.
  if (!ReplaceFileW(widen(path).c_str(), widen(fresh).c_str(), widen(backup).c_str(),
                    REPLACEFILE_WRITE_THROUGH, nullptr, nullptr))
    return failure("The file " + path + " could not be replaced: " + lastWindowsReason() + ".");
  return {};
}

}  // namespace merpsion::platform
