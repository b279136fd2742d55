// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of file_lock.h: flock(2) on a descriptor opened with
// O_CLOEXEC, so a started link program never keeps the lock alive.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/files.h"

namespace merpsion::platform {

FileLock::~FileLock() {
  release();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<FileLock::Attempt> FileLock::tryLock(const std::string& path) {
  release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return failure("The lock file " + path + " could not be opened: " + lastErrorReason() + ".");
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) {
      ::close(fd);
      return Attempt::HeldElsewhere;
    }
    Status failed =
        failure("The file " + path + " could not be locked: " + lastErrorReason() + ".");
    ::close(fd);
    return failed;
  }
  fd_ = fd;
  return Attempt::Taken;
}

bool FileLock::held() const {
  return fd_ >= 0;
}

Status FileLock::writeNote(std::string_view text) {
  if (fd_ < 0) return failure("the lock is not held");
  if (::ftruncate(fd_, 0) != 0) return failure(lastErrorReason());
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return failure(lastErrorReason());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void FileLock::release() {
  if (fd_ < 0) return;
  // The note goes before the lock, so that it never names a holder that has
  // gone; closing the descriptor releases the lock.
  // A note that cannot be emptied names the last holder; the lock is what counts.
  const int emptied = ::ftruncate(fd_, 0);
  (void)emptied;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace merpsion::platform
