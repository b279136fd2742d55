// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of files.h (compiles in principle; not tested here).
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_trace.h"
#include "platform/files.h"

namespace merpsion::platform {

std::string replaceFile(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".new-" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "The file " + path + " could not be written.";
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok || !MoveFileExA(temp.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temp.c_str());
    return "The file " + path + " could not be written.";
  }
  traceFileEvent(FileEvent::Write, temp);
  traceFileEvent(FileEvent::Flush, temp);
  traceFileEvent(FileEvent::Rename, path);
  return {};
}

std::string flushFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool ok = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return "The file " + path + " could not be flushed to the disk.";
  traceFileEvent(FileEvent::Flush, path);
  return {};
}

std::string flushDirectory(const std::string& path) {
  // NTFS keeps its names in its own journal: nothing to flush by hand.
  traceFileEvent(FileEvent::FlushDirectory, path);
  return {};
}

std::FILE* openFileInside(const std::string& dir, std::string_view relative) {
  bool named = false;
  for (std::size_t p = 0; p <= relative.size();) {
    std::size_t end = relative.find_first_of("\\/", p);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(p, end - p);
    if (part == ".." || part.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
      return nullptr;
    if (!part.empty() && part != ".") named = true;
    p = end + 1;
  }
  if (!named) return nullptr;
  char base[MAX_PATH], full[MAX_PATH];
  const std::string path = dir + std::string(relative);
  const DWORD nb = GetFullPathNameA(dir.c_str(), MAX_PATH, base, nullptr);
  const DWORD nf = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (nb == 0 || nb >= MAX_PATH || nf == 0 || nf >= MAX_PATH || nf <= nb ||
      _strnicmp(base, full, nb) != 0)
    return nullptr;
  const DWORD attributes = GetFileAttributesA(full);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return nullptr;
  return std::fopen(full, "rb");
}

ExchangeResult exchangeDirectories(const std::string&, const std::string&, std::string&) {
  return ExchangeResult::Unsupported;  // Windows has no atomic exchange of two names
}

std::string renameDirectory(const std::string& from, const std::string& to) {
  RemoveDirectoryA(to.c_str());  // an empty one only; a full one makes the move fail
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
    return "the directory could not be renamed";
  return {};
}

MoveResult moveNoReplace(const std::string& from, const std::string& to, std::string_view what,
                         std::string& error) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    traceFileEvent(FileEvent::Rename, to);
    return MoveResult::Moved;
  }
  if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
    errno = EEXIST;
    return MoveResult::Taken;
  }
  error = "The " + std::string(what) + " " + from + " could not be moved to " + to + ".";
  errno = EIO;
  return MoveResult::Failed;
}

bool isTerminal(std::FILE* file) {
  return file && _isatty(_fileno(file));
}

std::string flushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) return lastErrorReason();
  return {};
}

std::string swapInKeepingBackup(const std::string& fresh, const std::string& path,
                                const std::string& backup) {
  // ReplaceFile renames path to backup and fresh to path, as one step of the
  // file system.
  if (!ReplaceFileA(path.c_str(), fresh.c_str(), backup.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr,
                    nullptr))
    return "The file " + path + " could not be replaced (Windows error " +
           std::to_string(GetLastError()) + ").";
  return {};
}

}  // namespace merpsion::platform
