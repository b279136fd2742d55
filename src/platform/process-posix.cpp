// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program and waiting for it on POSIX systems: fork and exec, with
// the end of the child signalled on a file descriptor (a pidfd where the
// kernel has one, else the read end of a pipe whose write end only the child
// holds).
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/process.h"

namespace merpsion::platform {

namespace {

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return 1;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int notifier) : pid_(pid), notifier_(notifier) {}
  ~PosixChild() override {
    if (!reaped_) reap(WNOHANG);
    if (notifier_ >= 0) close(notifier_);
  }
  PosixChild(const PosixChild&) = delete;
  PosixChild& operator=(const PosixChild&) = delete;

  bool finished() override { return reaped_ || reap(WNOHANG); }
  int wait() override {
    while (!reaped_ && !reap(0)) {
    }
    return status_;
  }
  int exitNotifier() const override { return notifier_; }
  int terminate(std::chrono::milliseconds grace) override {
    if (finished()) return status_;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!finished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!reaped_) kill(pid_, SIGKILL);
    return wait();
  }

 private:
  // True once the child has been reaped.
  bool reap(int flags) {
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, flags);
    if (r == pid_) {
      reaped_ = true;
      status_ = statusOf(raw);
    } else if (r < 0 && errno != EINTR) {
      reaped_ = true;  // not our child any more (reaped elsewhere)
      status_ = 1;
    }
    return reaped_;
  }

  pid_t pid_;
  int notifier_;
  bool reaped_ = false;
  int status_ = 1;
};

class PosixLauncher final : public ProcessLauncher {
 public:
  using ProcessLauncher::start;
  Result<std::unique_ptr<ChildProcess>> start(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const StartOptions& options) override {
    // The child reports a failed exec through this pipe; it closes on exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      return failure("The program " + program + " could not be started: " + std::strerror(errno) +
                     ".");
    }
    // Fallback end signal: the child keeps the write end open until it ends.
    int endPipe[2] = {-1, -1};
    bool haveEndPipe = pipe(endPipe) == 0;
    if (haveEndPipe) fcntl(endPipe[0], F_SETFD, FD_CLOEXEC);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int errorFd = -1;
    if (!options.errorOutput.empty()) {
      errorFd = ::open(options.errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (errorFd < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        if (haveEndPipe) {
          close(endPipe[0]);
          close(endPipe[1]);
        }
        return failure("The program " + program + " could not be started: " + options.errorOutput +
                       " could not be made: " + std::strerror(e) + ".");
      }
    }
    const pid_t parent = ::getpid();

    const pid_t pid = fork();
    if (pid < 0) {
      const int e = errno;
      close(report[0]);
      close(report[1]);
      if (haveEndPipe) {
        close(endPipe[0]);
        close(endPipe[1]);
      }
      if (errorFd >= 0) close(errorFd);
      return failure("The program " + program + " could not be started: " + std::strerror(e) + ".");
    }
    if (pid == 0) {
#ifdef __linux__
      // The link program goes when this process goes, killed too, so that
      // it never works on beside the next run.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) _exit(127);
#else
      (void)parent;
#endif
      if (errorFd >= 0) dup2(errorFd, 2);
      execv(program.c_str(), argv.data());
      const int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }
    close(report[1]);
    if (haveEndPipe) close(endPipe[1]);
    if (errorFd >= 0) close(errorFd);

    int childErrno = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childErrno)) {
      int raw = 0;
      while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      if (haveEndPipe) close(endPipe[0]);
      return failure("The program " + program +
                     " could not be started: " + std::strerror(childErrno) + ".");
    }

    int notifier = openPidFd(pid);
    if (notifier >= 0) {
      if (haveEndPipe) close(endPipe[0]);
    } else if (haveEndPipe) {
      notifier = endPipe[0];
    }
    return std::make_unique<PosixChild>(pid, notifier);
  }
};

}  // namespace

ProcessLauncher& systemLauncher() {
  static PosixLauncher launcher;
  return launcher;
}

long currentProcessId() {
  return static_cast<long>(::getpid());
}

void keepFreedMemory() {
#ifdef __GLIBC__
  // Up to this much free memory stays with the process; what is freed past
  // it goes back. Large blocks come from the heap too, so that they are
  // kept alike.
  constexpr int kKept = 64 << 20;
  ::mallopt(M_TRIM_THRESHOLD, kKept);
  ::mallopt(M_MMAP_THRESHOLD, kKept / 2);
#endif
}

int usableProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void ignoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string currentProgramPath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace merpsion::platform
