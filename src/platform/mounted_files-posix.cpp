// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of mounted_files.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/mounted_files.h"

namespace merpsion::platform {

namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

}  // namespace

std::error_code freshSize(const std::string& path, std::uint64_t& size, bool* directory) {
#if defined(__linux__) && defined(STATX_SIZE)
  // A FUSE mount answers from the kernel's cache of attributes unless told
  // to ask its server.
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_TYPE, &sx) == 0) {
    size = sx.stx_size;
    if (directory) *directory = S_ISDIR(sx.stx_mode);
    return {};
  }
  if (errno != ENOSYS) return lastError();
#endif
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return lastError();
  size = static_cast<std::uint64_t>(st.st_size);
  if (directory) *directory = S_ISDIR(st.st_mode);
  return {};
}

std::error_code copyMounted(const std::string& from, const std::string& to,
                            const std::function<bool(std::uint64_t)>& progress) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return lastError();
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const std::error_code error = lastError();
    ::close(in);
    return error;
  }
  std::error_code error;
  std::vector<char> buffer(16384);
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = lastError();
      break;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(out, buffer.data() + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = w == 0 ? std::make_error_code(std::errc::io_error) : lastError();
        break;
      }
      at += w;
    }
    if (error) break;
    done += static_cast<std::uint64_t>(n);
    if (progress && !progress(done)) {
      error = std::make_error_code(std::errc::operation_canceled);
      break;
    }
  }
  ::close(in);
  // A server that writes on close (plpfuse writes as it goes) reports a
  // failed write here.
  if (!error && ::fsync(out) != 0 && errno != EINVAL && errno != ENOSYS) error = lastError();
  if (::close(out) != 0 && !error) error = lastError();
  return error;
}

bool isNotConnected(std::error_code error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category())
    return false;
  const int e = error.value();
  return e == ENOMEDIUM || e == ENODEV || e == ENOTCONN;
}

bool isNoSpace(std::error_code error) {
  return error == std::errc::no_space_on_device;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock::Attempt DirectoryLock::tryLock(const std::string& dir, std::error_code& error) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = lastError();
    return Attempt::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Attempt::HeldElsewhere;
    // A file system that keeps no locks leaves the directory unguarded.
    if (e == ENOLCK || e == EINVAL || e == ENOTSUP) return Attempt::Taken;
    error = {e, std::generic_category()};
    return Attempt::Failed;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return Attempt::Taken;
}

}  // namespace merpsion::platform
