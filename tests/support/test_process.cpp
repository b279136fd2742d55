// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace merpsion::testing {

namespace {
std::string drain(int fd) {
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  return data;
}
}  // namespace

StartedProcess startProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, long long fileSizeLimit) {
  StartedProcess started;
  const std::string outPath = (fs::temp_directory_path() / "merpsion-out-XXXXXX").string();
  started.outPath = outPath;
  started.errPath = outPath;
  started.outFd = mkstemp(started.outPath.data());
  started.errFd = mkstemp(started.errPath.data());
  const int outFd = started.outFd;
  const int errFd = started.errFd;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  started.pid = pid;
  return started;
}

ProcessResult finishProcess(StartedProcess& process) {
  ProcessResult result;
  int status = 0;
  waitpid(process.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lseek(process.outFd, 0, SEEK_SET);
  lseek(process.errFd, 0, SEEK_SET);
  result.out = drain(process.outFd);
  result.err = drain(process.errFd);
  close(process.outFd);
  close(process.errFd);
  unlink(process.outPath.c_str());
  unlink(process.errPath.c_str());
  process.pid = -1;
  return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, long long fileSizeLimit) {
  StartedProcess started = startProcess(program, args, dir, fileSizeLimit);
  return finishProcess(started);
}

std::string builtProgram(const std::string& name) {
  const char* dir = std::getenv("MERPSION_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

}  // namespace merpsion::testing
