// The Windows side of files.h (compiles in principle; not tested here).
#include <windows.h>

#include <cerrno>

#include "platform/files.h"

namespace merpsion::platform {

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
