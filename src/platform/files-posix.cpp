// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of files.h.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_trace.h"
#include "platform/files.h"

namespace merpsion::platform {

namespace {

// Ends a failed move: the sentence names the file and the reason, and errno
// stays that of the step that failed.
Status failed(std::string sentence) {
  // Building the sentence may change errno, and callers such as renameFile read errno after
  // moveNoReplace returns, so it is put back last.
  const int fault = errno;
  Status status = failure(std::move(sentence));
  errno = fault;
  return status;
}

// Writes all of bytes to fd; false with errno set when that fails.
bool writeAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked: if it takes 4 of 10, the next call starts at offset 4
  // with 6 left.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, and callers build their reason from it.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The directory part of path ("." when there is none).
std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with every link and "." resolved (realpath), or "" when it
// cannot be.
std::string realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace

// The caller owns the stream. The reason leaves out the path, which callers such as writeFile put
// into their own sentence.
Result<std::FILE*> openFile(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return failure(lastErrorReason());
  return file;
}

// Checks relative as text, part by part, then as a resolved path, which also catches a link
// leading out of dir. The two strings are joined without a separator, so dir has to end in a
// slash: "/a/b" with "c" would give "/a/bc", outside "/a/b".
Result<std::FILE*> openFileInside(const std::string& dir, std::string_view relative) {
  bool named = false;
  for (std::size_t p = 0; p <= relative.size();) {
    std::size_t end = relative.find('/', p);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(p, end - p);
    // ".." is refused even where it would stay inside, as in "a/../b". A zero byte would end the
    // path at c_str(), so the system would see another name than the one checked.
    if (part == ".." || part.find('\0') != std::string_view::npos)
      return failure("the path leads out of the directory");
    if (!part.empty() && part != ".") named = true;
    p = end + 1;
  }
  if (!named) return failure("the path names no file");
  const std::string base = realPath(dir);
  if (base.empty()) return failure(lastErrorReason());
  const std::string real = realPath(dir + std::string(relative));
  if (real.empty()) return failure(lastErrorReason());
  // The character after the prefix must be a slash, or "/a/bc" would pass for inside "/a/b". Base
  // "/" is exempt, as it already ends in one.
  if (real.size() <= base.size() || real.compare(0, base.size(), base) != 0 ||
      (base != "/" && real[base.size()] != '/'))
    return failure("the path leads out of the directory");
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; O_NOFOLLOW makes it fail if the
  // last name has become a link since it was resolved.
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return failure(lastErrorReason());
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    const std::string reason = statted ? std::string("not a regular file") : lastErrorReason();
    ::close(fd);
    return failure(reason);
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const std::string reason = lastErrorReason();
    ::close(fd);
    return failure(reason);
  }
  return file;
}

Result<ExchangeResult> exchangeDirectories(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned kRenameExchange = 1u << 1;  // RENAME_EXCHANGE of linux/fs.h
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kRenameExchange) == 0)
    return ExchangeResult::Exchanged;
  // These are taken to mean that the system cannot exchange the names, an answer that lets the
  // caller go another way; other errors are failures.
  if (errno == ENOSYS || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP)
    return ExchangeResult::Unsupported;
  return failure(lastErrorReason());
#else
  (void)a;
  (void)b;
  return ExchangeResult::Unsupported;
#endif
}

Status renameDirectory(const std::string& from, const std::string& to) {
  // An empty directory at to is replaced; one with entries makes rename fail.
  if (::rename(from.c_str(), to.c_str()) != 0) return failure(lastErrorReason());
  traceFileEvent(FileEvent::Rename, to);
  return {};
}

// The bytes go to a temporary file beside path and are flushed before rename gives them the name.
// Readers thus find the old content or the new, never a part, and a failure before the rename
// leaves path as it was.
Status replaceFile(const std::string& path, std::string_view bytes) {
  const auto notWritten = [&path](const std::string& reason) {
    return failure("The file " + path + " could not be written: " + reason + ".");
  };
  // Same directory, hence same file system, which rename needs; the process id keeps two processes
  // from sharing the name.
  const std::string temp = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return notWritten(lastErrorReason());
  traceFileEvent(FileEvent::Write, temp);
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    const std::string reason = lastErrorReason();
    ::close(fd);
    ::unlink(temp.c_str());
    return notWritten(reason);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = lastErrorReason();
    ::unlink(temp.c_str());
    return notWritten(reason);
  }
  traceFileEvent(FileEvent::Flush, temp);
  traceFileEvent(FileEvent::Rename, path);
  // The new name itself must reach the disk too.
  traceFileEvent(FileEvent::FlushDirectory, directoryOf(path));
  if (const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Tries up to three ways, each refusing a taken name: rename without replacing, link and unlink,
// exclusive copy. Errors other than EEXIST from the first two lead on to the next way, so a
// missing from is reported by readFile in the last.
Result<MoveResult> moveNoReplace(const std::string& from, const std::string& to,
                                 std::string_view what) {
  const std::string the = "The " + std::string(what) + " ";
#ifdef RENAME_NOREPLACE
  // One step where the system can: a process killed during the move leaves
  // the file under one of its names, never both.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    traceFileEvent(FileEvent::Rename, to);
    return MoveResult::Moved;
  }
  if (errno == EEXIST) return MoveResult::Taken;
#endif
  // Two steps where it cannot (EINVAL): killed between them, the file is
  // left under both names.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    traceFileEvent(FileEvent::Rename, to);
    return MoveResult::Moved;
  }
  if (errno == EEXIST) return MoveResult::Taken;
  // A file system without hard links: copy into a file made exclusively.
  const auto bytes = readFile(from);
  if (!bytes) return failed(the + from + " could not be read: " + bytes.reason() + ".");
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return MoveResult::Taken;
    return failed(the + to + " could not be created: " + lastErrorReason() + ".");
  }
  if (!writeAll(fd, *bytes)) {
    // close and unlink may change errno, which is to stay the write's own.
    const int fault = errno;
    Status status = failure(the + to + " could not be written: " + lastErrorReason() + ".");
    ::close(fd);
    ::unlink(to.c_str());
    errno = fault;
    return status;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int fault = errno;
    Status status = failure(the + to + " could not be written: " + lastErrorReason() + ".");
    ::unlink(to.c_str());
    errno = fault;
    return status;
  }
  ::unlink(from.c_str());
  traceFileEvent(FileEvent::Rename, to);
  return MoveResult::Moved;
}

bool isTerminal(std::FILE* file) {
  return file && isatty(fileno(file));
}

Status flushFile(const std::string& path) {
  // fsync covers the file's data whichever descriptor wrote it, so a read-only one serves. A link
  // at path is a failure (O_NOFOLLOW).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string reason = lastErrorReason();
    if (fd >= 0) ::close(fd);
    return failure("The file " + path + " could not be flushed to the disk: " + reason + ".");
  }
  ::close(fd);
  traceFileEvent(FileEvent::Flush, path);
  return {};
}

// Starts the write-out without waiting for it and reports no failure; bytes still in the stream's
// own buffer are not covered. flushToDisk is the call that waits.
void startWritingToDisk(std::FILE* file) {
#ifdef __linux__
  ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

Status flushDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Some file systems cannot flush a directory (EINVAL): their names go with
  // the files.
  if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)) {
    const std::string reason = lastErrorReason();
    if (fd >= 0) ::close(fd);
    return failure("The directory " + path + " could not be flushed to the disk: " + reason + ".");
  }
  ::close(fd);
  traceFileEvent(FileEvent::FlushDirectory, path);
  return {};
}

Status flushToDisk(std::FILE* file) {
  // fsync reaches only what has left the stream's buffer, so fflush comes first.
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) return failure(lastErrorReason());
  return {};
}

// Success means copied, not yet on the disk; flushFile waits for that. A failure after to was
// opened removes it, an older file of that name included.
Status copyFileBytes(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failure("The file " + from + " could not be read: " + lastErrorReason() + ".");
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const std::string reason = lastErrorReason();
    ::close(in);
    return failure("The file " + to + " could not be made: " + reason + ".");
  }
  traceFileEvent(FileEvent::Write, to);
  std::string error;
  const auto fault = [&](const std::string& path, const char* what) {
    error = "The file " + path + " could not be " + what + ": " + lastErrorReason() + ".";
  };
  bool inKernel = true;
  std::vector<char> chunk;
  while (error.empty()) {
    if (inKernel) {
#ifdef __linux__
      // Null offsets move the descriptors' own positions, so the read loop can take over where
      // this stops. At most 1 GiB goes per call: 2.5 GiB takes at least three, then one returning
      // 0.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      // A system or a pair of file systems that cannot: bytes through here.
      if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != ENOTSUP) {
        fault(to, "written");
        break;
      }
#endif
      inKernel = false;
      chunk.resize(std::size_t{1} << 20);
    }
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fault(from, "read");
    if (n <= 0) break;
    if (!writeAll(out, std::string_view(chunk.data(), static_cast<std::size_t>(n))))
      fault(to, "written");
  }
  ::close(in);
#ifdef __linux__
  if (error.empty()) ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  // close may be the first to report a failed write; an earlier fault keeps its own reason.
  if (::close(out) != 0 && error.empty()) fault(to, "written");
  if (error.empty()) return {};
  ::unlink(to.c_str());
  return failure(error);
}

// path must exist, and names a whole file throughout: link adds a second name for the old one,
// then rename puts fresh in its place. fresh is not flushed here, so its bytes must be on the disk
// before the call. If the last rename fails, backup names the same file as path.
Status swapInKeepingBackup(const std::string& fresh, const std::string& path,
                           const std::string& backup) {
  const auto fail = [&](const std::string& reason) {
    return failure("The file " + path + " could not be replaced: " + reason + ".");
  };
  // The backup is made under a passing name and renamed over the older one,
  // so that a backup is always whole.
  const std::string passing = backup + ".new-" + std::to_string(::getpid());
  ::unlink(passing.c_str());
  if (::link(path.c_str(), passing.c_str()) != 0) return fail(lastErrorReason());
  if (::rename(passing.c_str(), backup.c_str()) != 0) {
    const std::string reason = lastErrorReason();
    ::unlink(passing.c_str());
    return fail(reason);
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) return fail(lastErrorReason());
  if (const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace merpsion::platform
