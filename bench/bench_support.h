// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end benchmarks share: running the programs as a user's run
// would (a child process, timed from fork to exit, with its peak memory), a
// workspace under $TMPDIR or a directory given on the command line, the
// programs found beside the benchmark, plain copies for the floors, and the
// figures of several alternating rounds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace merpsion::bench {

namespace fs = std::filesystem;

// A store for a benchmark: its messages and the share of them unread.
struct StoreSize {
  long messages = 0;
  double unread = 0.2;
};

// Parses --sizes: N or N:UNREAD, comma-separated (N above 0, UNREAD from 0
// to 1, 0.2 when left out). False, with sizes unchanged, on any other text.
bool parseSizes(const std::string& list, std::vector<StoreSize>& sizes);

// Lets this process (and the children it starts) run only on the listed
// processors ("0,1"); throws when the system refuses.
void restrictToProcessors(const std::string& list);

// The processors this process may run on.
int usableProcessors();

// One finished child process.
struct Run {
  double seconds = 0;     // wall time, from start to exit
  double cpuSeconds = 0;  // user and system time of the child
  long peakKb = 0;        // the child's peak resident set (ru_maxrss)
  int status = -1;        // exit status, or 128 + signal
};

// Where a child's standard streams go; an empty path is /dev/null.
struct Streams {
  std::string in;
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH when it has no "/") in dir and waits for it.
Run runChild(const std::vector<std::string>& argv, const fs::path& dir,
             const Streams& streams = {});

// Like runChild, but throws naming the command when it does not exit with 0.
Run runChecked(const std::vector<std::string>& argv, const fs::path& dir,
               const Streams& streams = {});

// The directory this benchmark's executable lies in, where the programs are.
fs::path programDir();

// Throws when a program the benchmark runs is missing beside it.
fs::path program(const std::string& name);

// The benchmark's workspace: the directory given, or a fresh one under
// $TMPDIR that is removed at the end unless keep is set.
class Workspace {
 public:
  Workspace(const std::string& given, const std::string& prefix, bool keep);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  const fs::path& root() const { return root_; }
  bool given() const { return given_; }

 private:
  fs::path root_;
  bool given_ = false;
  bool remove_ = false;
};

// Removes everything inside dir (creating dir when missing).
void emptyDirectory(const fs::path& dir);

// Copies the file from into the new file to with read and write; returns the bytes copied.
std::uint64_t copyFile(const fs::path& from, const fs::path& to);

// Appends the bytes of every regular file of dir, in name order, to the new
// file to; returns the bytes written.
std::uint64_t concatenateDirectory(const fs::path& dir, const fs::path& to);

// Bytes of the regular files directly in dir.
std::uint64_t directoryBytes(const fs::path& dir);

// Names of the regular files directly in dir, sorted.
std::vector<std::string> fileNames(const fs::path& dir);

// A 64-bit FNV-1a hash over the names and contents of dir's regular files, in
// name order: the same text for the same bytes out.
std::string directoryChecksum(const fs::path& dir);

// Writes the dirty pages of every file system to disk, so that no timed step
// pays for what the preparation wrote.
void flushDisks();

double secondsSince(std::chrono::steady_clock::time_point start);

// User and system time this process has used so far.
double ownCpuSeconds();

// The times of one figure over the rounds.
class Samples {
 public:
  void add(double v) { values_.push_back(v); }
  bool empty() const { return values_.empty(); }
  double best() const;
  double median() const;
  double worst() const;
  // "0.47 s (0.47-0.52)": the best round, then the spread of all rounds.
  std::string secondsText() const;
  // "2.8-3.1": the spread, with the given number of decimals.
  std::string rangeText(int decimals) const;

 private:
  std::vector<double> values_;
};

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text of a file, or "" when it cannot be read.
std::string readText(const fs::path& path);

// Writes text to a new file, replacing any old one; throws on failure.
void writeText(const fs::path& path, const std::string& text);

}  // namespace merpsion::bench
