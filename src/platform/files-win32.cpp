// The Windows side of files.h (compiles in principle; not tested here).
#include <windows.h>

#include <cerrno>
#include <string>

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
  return {};
}

MoveResult moveNoReplace(const std::string& from, const std::string& to, std::string_view what,
                         std::string& error) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return MoveResult::Moved;
  if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
    errno = EEXIST;
    return MoveResult::Taken;
  }
  error = "The " + std::string(what) + " " + from + " could not be moved to " + to + ".";
  errno = EIO;
  return MoveResult::Failed;
}

}  // namespace merpsion::platform
