// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of mounted_files.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/file_trace.h"
#include "platform/mounted_files.h"

namespace merpsion::platform {

namespace {

Status lastError() {
  return systemFailure({errno, std::generic_category()});
}

}  // namespace

Result<MountedSize> freshSize(const std::string& path) {
#if defined(__linux__) && defined(STATX_SIZE)
  // A FUSE mount answers from the kernel's cache of attributes unless told
  // to ask its server.
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_TYPE, &sx) == 0)
    return MountedSize{sx.stx_size, S_ISDIR(sx.stx_mode)};
  if (errno != ENOSYS) return lastError();
#endif
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return lastError();
  return MountedSize{static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

Status copyMounted(const std::string& from, const std::string& to,
                   const std::function<bool(std::uint64_t)>& progress) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return lastError();
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    Status error = lastError();
    ::close(in);
    return error;
  }
  Status error;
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
        error = w == 0 ? systemFailure(std::make_error_code(std::errc::io_error)) : lastError();
        break;
      }
      at += w;
    }
    if (!error) break;
    done += static_cast<std::uint64_t>(n);
    if (progress && !progress(done)) {
      error = systemFailure(std::make_error_code(std::errc::operation_canceled));
      break;
    }
  }
  ::close(in);
  // A server that writes on close (plpfuse writes as it goes) reports a
  // failed write here.
  if (error && ::fsync(out) != 0 && errno != EINVAL && errno != ENOSYS) error = lastError();
  if (::close(out) != 0 && error) error = lastError();
  return error;
}

bool isNotConnected(const Status& failure) {
  const std::error_code& error = failure.code();
  if (!error) return false;
  if (error.category() != std::generic_category() && error.category() != std::system_category())
    return false;
  const int e = error.value();
  return e == ENOMEDIUM || e == ENODEV || e == ENOTCONN;
}

bool isNoSpace(const Status& failure) {
  return failure.code() == std::errc::no_space_on_device;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DirectoryLock::Attempt> DirectoryLock::tryLock(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Attempt::HeldElsewhere;
    // A file system that keeps no locks leaves the directory unguarded.
    if (e == ENOLCK || e == EINVAL || e == ENOTSUP) return Attempt::Taken;
    return systemFailure({e, std::generic_category()});
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return Attempt::Taken;
}

namespace detail {

long readSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace detail

namespace {

Status protocolError() {
  return systemFailure(std::make_error_code(std::errc::protocol_error));
}

bool parseNumber(const std::string& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && at == end;
}

// The worker's side of a request, over one stream socket: the worker holds
// the other end as its standard input and output.
class WorkerFiles final : public MountedFiles {
 public:
  WorkerFiles(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  ~WorkerFiles() override {
    // The end of the requests ends a worker that is not held by the mount;
    // one that is held is left: it ends when the link drops.
    ::close(socket_);
    for (int i = 0; i < 20; ++i) {
      if (reaped()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    reaped();
  }
  WorkerFiles(const WorkerFiles&) = delete;
  WorkerFiles& operator=(const WorkerFiles&) = delete;

  Result<std::vector<MountedEntry>> list(const std::string& dir) override {
    std::vector<std::string> a;
    if (Status asked = ask({"list", dir}, a); !asked) return asked;
    if (a.size() % 2 != 1) return broken();
    std::vector<MountedEntry> entries;
    for (std::size_t i = 1; i < a.size(); i += 2) {
      if (a[i + 1] != "d" && a[i + 1] != "f") return broken();
      entries.push_back({a[i], a[i + 1] == "d"});
    }
    return entries;
  }
  Result<MountedSize> size(const std::string& path) override {
    std::vector<std::string> a;
    if (Status asked = ask({"size", path}, a); !asked) return asked;
    std::uint64_t value = 0;
    if (a.size() != 3 || !parseNumber(a[1], value) || (a[2] != "d" && a[2] != "f")) return broken();
    return MountedSize{value, a[2] == "d"};
  }
  Status copy(const std::string& from, const std::string& to,
              const std::function<bool(std::uint64_t)>& progress) override {
    std::vector<std::string> a;
    if (Status asked = ask({"copy", from, to}, a, progress); !asked) return asked;
    if (a.size() != 1) return broken();
    // The worker answers once the copy is flushed and closed.
    traceFileEvent(FileEvent::Write, to);
    traceFileEvent(FileEvent::Flush, to);
    return {};
  }
  Status remove(const std::string& path) override {
    Status removed = plain({"remove", path});
    if (removed) traceFileEvent(FileEvent::Remove, path);
    return removed;
  }
  Status rename(const std::string& from, const std::string& to) override {
    return plain({"rename", from, to});
  }
  Status makeDirectory(const std::string& path) override { return plain({"mkdir", path}); }
  Status removeDirectory(const std::string& path) override { return plain({"rmdir", path}); }
  Result<std::uint64_t> freeSpace(const std::string& path) override {
    std::vector<std::string> a;
    if (Status asked = ask({"free", path}, a); !asked) return asked;
    std::uint64_t value = 0;
    if (a.size() != 2 || !parseNumber(a[1], value)) return broken();
    return value;
  }
  Result<DirectoryLock::Attempt> lock(const std::string& dir) override {
    std::vector<std::string> a;
    if (Status asked = ask({"lock", dir}, a, {}, {"taken", "elsewhere"}); !asked) return asked;
    if (a.size() != 1) return broken();
    return a[0] == "taken" ? DirectoryLock::Attempt::Taken : DirectoryLock::Attempt::HeldElsewhere;
  }

 private:
  // Once the worker has failed, it serves no more.
  Status broken() {
    if (!broken_) {
      broken_ = true;
      ::kill(pid_, SIGKILL);
      reaped();
    }
    return protocolError();
  }

  bool reaped() {
    if (reaped_) return true;
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    reaped_ = r == pid_ || (r < 0 && errno != EINTR);
    return reaped_;
  }

  Status plain(const std::vector<std::string>& request) {
    std::vector<std::string> a;
    if (Status asked = ask(request, a); !asked) return asked;
    return a.size() == 1 ? Status() : broken();
  }

  // Sends request and reads its answer: "ok" (or one of done) and its
  // fields into answer; the system's error (sent by its number) for "err";
  // copy progress on the way to progress. Anything else breaks the worker.
  Status ask(const std::vector<std::string>& request, std::vector<std::string>& answer,
             const std::function<bool(std::uint64_t)>& progress = {},
             std::initializer_list<const char*> done = {"ok"}) {
    if (broken_) return protocolError();
    const std::string message = encodeMountMessage(request);
    for (std::string_view rest = message; !rest.empty();) {
      const ssize_t n = ::send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return broken();
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    for (;;) {
      std::size_t used = 0;
      const MountMessage m = decodeMountMessage(buffer_, answer, used);
      if (m == MountMessage::Damaged) return broken();
      if (m == MountMessage::Incomplete) {
        char piece[65536];
        const long n = detail::readSome(socket_, piece, sizeof piece);
        if (n <= 0) return broken();
        buffer_.append(piece, static_cast<std::size_t>(n));
        continue;
      }
      buffer_.erase(0, used);
      const std::string& kind = answer[0];
      if (kind == "p" && progress) {
        std::uint64_t copied = 0;
        if (answer.size() != 2 || !parseNumber(answer[1], copied)) return broken();
        if (!progress(copied)) {
          // The worker is ended either way: the stop is what the caller
          // is told.
          (void)broken();
          return systemFailure(std::make_error_code(std::errc::operation_canceled));
        }
        continue;
      }
      if (kind == "err") {
        std::uint64_t value = 0;
        if (answer.size() != 2 || !parseNumber(answer[1], value) || value == 0 || value > 4095)
          return broken();
        return systemFailure({static_cast<int>(value), std::generic_category()});
      }
      for (const char* d : done)
        if (kind == d) return {};
      return broken();
    }
  }

  pid_t pid_;
  int socket_;
  std::string buffer_;
  bool broken_ = false;
  bool reaped_ = false;
};

// Closes every descriptor from 3 up, in the child before exec.
void closeFrom3() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd)
    ::close(static_cast<int>(fd));
}

}  // namespace

Result<std::unique_ptr<MountedFiles>> startMountWorker(const std::string& program,
                                                       const std::vector<std::string>& args) {
  auto fail = [&](int e) {
    return failure("The mount worker " + program + " could not be started: " + std::strerror(e) +
                   ".");
  };
  if (::access(program.c_str(), X_OK) != 0) return fail(errno);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(errno);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return fail(e);
  }
  if (pid == 0) {
#ifdef __linux__
    // Ends with this process; a worker held by the mount cannot act on it,
    // and ends when the link drops.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
#else
    (void)parent;
#endif
    if (::dup2(ends[1], 0) < 0 || ::dup2(ends[1], 1) < 0) ::_exit(127);
    // Not even this process's error output: a worker held by the mount
    // would keep it open, and whoever reads it (cron) waiting.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    closeFrom3();
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  return std::unique_ptr<MountedFiles>(std::make_unique<WorkerFiles>(pid, ends[0]));
}

}  // namespace merpsion::platform
