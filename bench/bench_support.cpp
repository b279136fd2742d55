// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace merpsion::bench {

namespace {

// In the child: points fd at path (or /dev/null), or ends the child.
void redirect(int fd, const std::string& path, int flags) {
  // The copy that dup2 makes on fd does not carry the close-on-exec flag, so the stream survives
  // the exec while the descriptor opened here does not leak into the program. The mode 0644 counts
  // only when flags hold O_CREAT.
  const int opened = ::open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0644);
  // _exit, not exit or an exception: this is a forked copy of the benchmark, and its exit handlers
  // and destructors must not run here as well.
  if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(126);
  ::close(opened);
}

std::string commandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) {
    if (!text.empty()) text += ' ';
    // 61 characters or more become 57 and "...", so 60 in all. The text is for messages only:
    // arguments with spaces are not quoted.
    text += a.size() > 60 ? a.substr(0, 57) + "..." : a;
  }
  return text;
}

// Copies what remains of in to out; returns the bytes copied.
std::uint64_t pump(int in, int out, const fs::path& what) {
  // Shared by all calls, so the 1 MiB is allocated once; two threads must not pump at the same
  // time.
  static std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error("cannot read " + what.string() + ": " + std::strerror(errno));
    if (n == 0) return total;
    std::size_t done = 0;
    // write may take less than it was offered: of 1000 bytes it may take 600, and the next turn
    // offers the other 400.
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw std::runtime_error("cannot write a copy of " + what.string());
      done += static_cast<std::size_t>(w);
    }
    total += static_cast<std::uint64_t>(n);
  }
}

int openForCopy(const fs::path& to) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot create " + to.string() + ": " + std::strerror(errno));
  return fd;
}

double cpuOf(const rusage& usage) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

bool parseSizes(const std::string& list, std::vector<StoreSize>& sizes) {
  std::vector<StoreSize> out;
  std::size_t pos = 0;
  // With <=, a trailing comma still yields one more, empty item: "100," leaves pos at 4, the
  // list's size, and the empty item is refused below. Plain "100" leaves pos at 4, past the size
  // of 3, and the loop ends.
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(pos, end - pos);
    pos = end + 1;
    char* rest = nullptr;
    StoreSize s;
    s.messages = std::strtol(item.c_str(), &rest, 10);
    if (rest == item.c_str() || s.messages <= 0) return false;
    if (*rest == ':') {
      char* after = nullptr;
      s.unread = std::strtod(rest + 1, &after);
      // The range is tested as "not inside" so that NaN, which strtod accepts, is refused too:
      // every comparison with it is false.
      if (after == rest + 1 || *after != '\0' || !(s.unread >= 0 && s.unread <= 1)) return false;
    } else if (*rest != '\0') {
      return false;
    }
    out.push_back(s);
  }
  if (out.empty()) return false;
  sizes = std::move(out);
  return true;
}

void restrictToProcessors(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(pos, end - pos);
    char* rest = nullptr;
    const long cpu = std::strtol(item.c_str(), &rest, 10);
    // CPU_SETSIZE is the number of bits in the set; a larger number has no place in it.
    if (item.empty() || *rest != '\0' || cpu < 0 || cpu >= CPU_SETSIZE)
      throw std::runtime_error("bad processor list " + list);
    CPU_SET(static_cast<std::size_t>(cpu), &set);
    pos = end + 1;
  }
  // Process 0 means the caller. Children inherit the mask at fork, so this has to come before the
  // first runChild.
  if (::sched_setaffinity(0, sizeof set, &set) != 0)
    throw std::runtime_error("cannot run on processors " + list + ": " + std::strerror(errno));
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

Run runChild(const std::vector<std::string>& argv, const fs::path& dir, const Streams& streams) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  // Taken before the fork, so the time includes the fork, the redirections and the exec.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(errno));
  if (pid == 0) {
    // Comes before the redirections, so relative stream paths are resolved in dir.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    redirect(0, streams.in, O_RDONLY);
    redirect(1, streams.out, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, streams.err, O_WRONLY | O_CREAT | O_TRUNC);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would add up all children
  // waited for so far. A signal that interrupts the wait only repeats it.
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv.at(0));
  Run r;
  r.seconds = secondsSince(start);
  r.cpuSeconds = cpuOf(usage);
  r.peakKb = usage.ru_maxrss;
  // A child killed by signal 9 gives 137. 126 can mean that the directory or a stream could not be
  // set up, 127 that the exec failed.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Run runChecked(const std::vector<std::string>& argv, const fs::path& dir, const Streams& streams) {
  const Run r = runChild(argv, dir, streams);
  if (r.status != 0) {
    std::string what = commandText(argv) + " (in " + dir.string() + ") ended with status " +
                       std::to_string(r.status);
    if (!streams.out.empty()) what += "; its output is in " + streams.out;
    if (!streams.err.empty()) {
      const std::string err = readText(streams.err);
      if (!err.empty()) what += ": " + err.substr(0, 400);
    }
    throw std::runtime_error(what);
  }
  return r;
}

fs::path programDir() {
  std::error_code ec;
  // The kernel's link to the running executable, so the result depends neither on argv[0] nor on
  // the current directory.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
  return fs::current_path();
}

fs::path program(const std::string& name) {
  const fs::path path = programDir() / name;
  if (!fs::exists(path))
    throw std::runtime_error(name + " is not beside the benchmark in " + programDir().string() +
                             " (build the release preset: scripts/build release)");
  return path;
}

Workspace::Workspace(const std::string& given, const std::string& prefix, bool keep) {
  if (!given.empty()) {
    // Absolute, because children change directory before they use paths built from the root.
    root_ = fs::absolute(given);
    given_ = true;
  } else {
    std::random_device seed;
    root_ = fs::temp_directory_path() /
            format("%s-%d-%08x", prefix.c_str(), static_cast<int>(::getpid()), seed());
    // Set only for a directory made here; a given one is kept whatever keep says.
    remove_ = !keep;
  }
  fs::create_directories(root_);
}

Workspace::~Workspace() {
  if (!remove_) {
    std::fprintf(stderr, "workspace kept in %s\n", root_.c_str());
    return;
  }
  // With an error code remove_all reports failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void emptyDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::uint64_t copyFile(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw std::runtime_error("cannot open " + from.string() + ": " + std::strerror(errno));
  const int out = openForCopy(to);
  const std::uint64_t n = pump(in, out, from);
  ::close(in);
  // Some file systems report a failed write only at close, so the copy counts as written only
  // after this.
  if (::close(out) != 0) throw std::runtime_error("cannot write " + to.string());
  return n;
}

std::uint64_t concatenateDirectory(const fs::path& dir, const fs::path& to) {
  // Created before dir is listed, so to must lie outside dir or it would be among its own sources.
  const int out = openForCopy(to);
  std::uint64_t total = 0;
  for (const auto& name : fileNames(dir)) {
    const fs::path from = dir / name;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot open " + from.string());
    total += pump(in, out, from);
    ::close(in);
  }
  if (::close(out) != 0) throw std::runtime_error("cannot write " + to.string());
  return total;
}

std::uint64_t directoryBytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& name : fileNames(dir)) total += fs::file_size(dir / name);
  return total;
}

std::vector<std::string> fileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // Directory order is up to the file system; directoryChecksum needs a fixed one to give equal
  // results for equal sets.
  std::sort(names.begin(), names.end());
  return names;
}

std::string directoryChecksum(const fs::path& dir) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&h](const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // Without the cast, bytes from 0x80 up would be sign-extended where char is signed and
      // change the upper bits of the hash.
      h ^= static_cast<unsigned char>(data[i]);
      h *= 0x100000001b3ULL;
    }
  };
  std::vector<char> buffer(1 << 20);
  for (const auto& name : fileNames(dir)) {
    // The + 1 hashes the terminating null too, which parts name from contents: file "ab" holding
    // "c" differs from file "a" holding "bc".
    add(name.c_str(), name.size() + 1);
    std::ifstream in(dir / name, std::ios::binary);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last read falls short and sets the fail bit, yet gcount still holds its bytes, so they
      // are added before the loop tests the stream.
      add(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
  }
  return format("%016llx", static_cast<unsigned long long>(h));
}

void flushDisks() {
  ::sync();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ownCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpuOf(usage);
}

// Needs at least one sample, as do worst and median.
double Samples::best() const {
  return *std::min_element(values_.begin(), values_.end());
}

double Samples::worst() const {
  return *std::max_element(values_.begin(), values_.end());
}

double Samples::median() const {
  // Sorts a copy, so the samples keep the order of the rounds.
  std::vector<double> v = values_;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Samples::secondsText() const {
  const double b = best();
  // The limits lie just below 0.1 and 10 so that rounding does not add a digit: 0.094 prints as
  // 0.094, 0.47 as 0.47, and 9.96 as 10.0.
  const int decimals = b < 0.095 ? 3 : b < 9.95 ? 2 : 1;
  return format("%.*f s (%s)", decimals, b, rangeText(decimals).c_str());
}

std::string Samples::rangeText(int decimals) const {
  return format("%.*f-%.*f", decimals, best(), decimals, worst());
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The first vsnprintf, which only measures, uses up args; the second needs a copy made before
  // it.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  // The + 1 leaves room for the terminating null, which falls on the string's own terminator.
  std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the test, because buffered bytes may reach the file only here; the destructor
  // would hide a failure.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace merpsion::bench
