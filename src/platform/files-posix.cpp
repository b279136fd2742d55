// The POSIX side of files.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace merpsion::platform {

namespace {

// Ends a failed move: the sentence names the file and the reason, and errno
// stays that of the step that failed.
MoveResult failed(std::string& error, std::string sentence) {
  const int fault = errno;
  error = std::move(sentence);
  errno = fault;
  return MoveResult::Failed;
}

}  // namespace

MoveResult moveNoReplace(const std::string& from, const std::string& to, std::string_view what,
                         std::string& error) {
  const std::string the = "The " + std::string(what) + " ";
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return MoveResult::Moved;
  }
  if (errno == EEXIST) return MoveResult::Taken;
  // A file system without hard links: copy into a file made exclusively.
  const auto bytes = readFile(from);
  if (!bytes) return failed(error, the + from + " could not be read: " + lastErrorReason() + ".");
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return MoveResult::Taken;
    return failed(error, the + to + " could not be created: " + lastErrorReason() + ".");
  }
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int fault = errno;
      error = the + to + " could not be written: " + lastErrorReason() + ".";
      ::close(fd);
      ::unlink(to.c_str());
      errno = fault;
      return MoveResult::Failed;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int fault = errno;
    error = the + to + " could not be written: " + lastErrorReason() + ".";
    ::unlink(to.c_str());
    errno = fault;
    return MoveResult::Failed;
  }
  ::unlink(from.c_str());
  return MoveResult::Moved;
}

}  // namespace merpsion::platform
