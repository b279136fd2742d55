// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/plpfuse_mount.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace merpsion::testing {

namespace {

using namespace std::chrono_literals;

std::string findIn(const std::string& name, std::vector<std::string> dirs) {
  if (const char* path = std::getenv("PATH")) {
    std::stringstream parts(path);
    std::string dir;
    while (std::getline(parts, dir, ':')) dirs.push_back(dir);
  }
  for (const auto& dir : dirs) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string fusermount() {
  std::string found = findIn("fusermount3", {"/usr/bin", "/bin"});
  return found.empty() ? findIn("fusermount", {"/usr/bin", "/bin"}) : found;
}

// Waits up to limit for a started process; true when it ended (and was reaped).
bool waitFor(StartedProcess& p, std::chrono::milliseconds limit, int* status = nullptr) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (p.pid > 0) {
    int s = 0;
    const pid_t r = waitpid(p.pid, &s, WNOHANG);
    if (r == p.pid || r < 0) {
      if (status) *status = s;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Ends a started process (TERM, then KILL) and returns what it printed.
std::string endProcess(StartedProcess& p) {
  if (p.pid <= 0) return "";
  kill(p.pid, SIGTERM);
  if (!waitFor(p, 5s)) {
    kill(p.pid, SIGKILL);
    waitFor(p, 5s);
  }
  // Reaped above: finishProcess's own wait returns at once.
  ProcessResult r = finishProcess(p);
  return r.out + r.err;
}

// point is an absolute path without links: a mount whose palmtop is gone
// answers stat with an error, so the path cannot be made canonical then.
bool isMountPoint(const std::string& point) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::stringstream fields(line);
    std::string id, parent, devno, root, mountPoint;
    fields >> id >> parent >> devno >> root >> mountPoint;
    if (mountPoint == point) return true;
  }
  return false;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A test that was killed (at its time-out) leaves plpfuse and its mount
// behind: each mount notes the test and its plpfuse in plpfuse.owner beside
// the mount point, and the next mount removes those whose test is gone.
void clearAbandonedMounts() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  std::vector<std::string> points;
  while (std::getline(mounts, line)) {
    std::stringstream fields(line);
    std::string id, parent, devno, root, point, options, field, type;
    fields >> id >> parent >> devno >> root >> point >> options;
    while (fields >> field && field != "-") {
    }
    fields >> type;
    if (type == "fuse.plpfuse") points.push_back(point);
  }
  for (const auto& point : points) {
    std::ifstream owner(fs::path(point).parent_path() / "plpfuse.owner");
    long test = 0, plpfuse = 0;
    if (!(owner >> test >> plpfuse) || test <= 0 || test == getpid()) continue;
    if (kill(static_cast<pid_t>(test), 0) == 0 || errno != ESRCH) continue;
    // Only that plpfuse: the process of that number still serving this mount.
    std::string command = readFile("/proc/" + std::to_string(plpfuse) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (plpfuse > 0 && contains(command, "plpfuse") && contains(command, point))
      kill(static_cast<pid_t>(plpfuse), SIGKILL);
    runProcess(fusermount(), {"-u", "-z", point}, "/");
  }
}

}  // namespace

std::string plptoolsProgram(const std::string& name) {
  return findIn(name, {"/usr/sbin", "/usr/bin", "/sbin", "/usr/local/sbin", "/usr/local/bin"});
}

void unmountPlpfuse(const std::string& point) {
  if (!isMountPoint(point)) return;
  runProcess(fusermount(), {"-u", point}, "/");
  if (isMountPoint(point)) runProcess(fusermount(), {"-u", "-z", point}, "/");
}

std::string plptoolsMissing() {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return "/dev/fuse is missing or cannot be opened: the tests against the real plpfuse need "
           "FUSE";
  close(fd);
  for (const char* program : {"plpfuse", "plpftp"})
    if (plptoolsProgram(program).empty())
      return std::string(program) + " is not installed (Debian package plptools; run " +
             "scripts/bootstrap)";
  if (fusermount().empty()) return "fusermount is not installed (Debian package fuse3)";
  return "";
}

// ---- the double

PalmDouble::PalmDouble(int series, std::vector<std::pair<char, std::string>> drives,
                       const std::string& workDir, std::uint64_t capacity)
    : series_(series), drives_(std::move(drives)), workDir_(workDir), capacity_(capacity) {
  control("normal\n");
  start();
}

PalmDouble::~PalmDouble() {
  stop();
}

void PalmDouble::control(const std::string& lines) {
  const std::string path = workDir_ + "/palmdouble.control";
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << lines;
  }
  fs::rename(part, path);
  // The double looks at its control file every 50 ms and before each request.
  std::this_thread::sleep_for(150ms);
}

void PalmDouble::start() {
  if (running()) return;
  const std::string portFile = workDir_ + "/palmdouble.port";
  std::error_code ec;
  fs::remove(portFile, ec);
  std::vector<std::string> args = {"--series",    std::to_string(series_),
                                   "--port",      std::to_string(port_),
                                   "--port-file", portFile,
                                   "--capacity",  std::to_string(capacity_),
                                   "--control",   workDir_ + "/palmdouble.control",
                                   "--verbose"};
  for (const auto& [letter, dir] : drives_) {
    args.push_back("--drive");
    args.push_back(std::string(1, letter) + "=" + dir);
  }
  process_ = startProcess(builtProgram("merpsion-palmdouble"), args, workDir_);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = readFile(portFile);
    if (!text.empty() && text.back() == '\n') {
      port_ = std::atoi(text.c_str());
      return;
    }
    if (waitFor(process_, 0ms)) break;
    std::this_thread::sleep_for(20ms);
  }
  log_ += "merpsion-palmdouble did not start listening\n" + endProcess(process_);
}

void PalmDouble::stop() {
  log_ += endProcess(process_);
}

// ---- plpfuse

PlpfuseMount::PlpfuseMount(int port, const std::string& dir) {
  clearAbandonedMounts();
  fs::create_directories(dir);
  dir_ = fs::canonical(dir).string();
  // -p first: plpfuse takes it out of the arguments before FUSE reads them.
  process_ = startProcess(plptoolsProgram("plpfuse"),
                          {"-p", "127.0.0.1:" + std::to_string(port), "-f", "-o",
                           "attr_timeout=0,entry_timeout=0", dir_},
                          dir_ + "/..");
  {
    std::ofstream owner(fs::path(dir_).parent_path() / "plpfuse.owner", std::ios::trunc);
    owner << getpid() << " " << process_.pid << "\n";
  }
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!isMountPoint(dir_)) {
    if (waitFor(process_, 0ms) || std::chrono::steady_clock::now() >= end) {
      error_ = "plpfuse did not mount " + dir_ + ": " + endProcess(process_);
      if (error_.back() == ' ') error_ += "(it said nothing)";
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

PlpfuseMount::~PlpfuseMount() {
  unmount();
}

void PlpfuseMount::unmount() {
  if (process_.pid <= 0 && !isMountPoint(dir_)) return;
  if (isMountPoint(dir_)) runProcess(fusermount(), {"-u", dir_}, "/");
  // plpfuse leaves its loop when the mount goes.
  if (!waitFor(process_, 5s)) endProcess(process_);
  if (process_.pid > 0) finishProcess(process_);
  // A plpfuse that had to be ended leaves its mount behind.
  if (isMountPoint(dir_)) runProcess(fusermount(), {"-u", "-z", dir_}, "/");
  if (isMountPoint(dir_)) ADD_FAILURE() << "plpfuse is still mounted at " << dir_;
}

// ---- both

namespace {

std::vector<std::pair<char, std::string>> makeDrives(const TempDir& dir, int series) {
  const std::string letters = series == 3 ? "M" : "CD";
  std::vector<std::pair<char, std::string>> drives;
  for (const char letter : letters) {
    const std::string served = dir.file(std::string("drive-") + letter);
    fs::create_directories(served + "/merpsion");
    drives.emplace_back(letter, served);
  }
  return drives;
}

}  // namespace

PlpfusePalmtop::PlpfusePalmtop(int s, std::uint64_t capacity)
    : series(s),
      palm(s, makeDrives(dir, s), dir.path(), capacity),
      mount(palm.port(), dir.file("mnt")) {}

PlpfusePalmtop::~PlpfusePalmtop() {
  // The double goes first, so that a request plpfuse still waits for ends.
  palm.stop();
  mount.unmount();
}

}  // namespace merpsion::testing
