// SPDX-License-Identifier: GPL-3.0-or-later
// Tests against the real plptools: the palmtop double (merpsion-palmdouble)
// serving directories as a Psion's drives at a free port, and plptools' own
// plpfuse mounted on it in a temporary directory, unmounted whatever happens.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion::testing {

// Why the tests against the real plptools cannot run here ("/dev/fuse is
// missing", "plpfuse is not installed", ...), or "" when they can.
std::string plptoolsMissing();
// The path of a plptools program (plpfuse, plpftp), "" when not installed.
std::string plptoolsProgram(const std::string& name);
// Takes a plpfuse mount down (fusermount -u, then lazily); one that is not
// mounted is left alone.
void unmountPlpfuse(const std::string& point);

// The palmtop double as a process. The drives are (letter, directory) pairs.
class PalmDouble {
 public:
  PalmDouble(int series, std::vector<std::pair<char, std::string>> drives,
             const std::string& workDir, std::uint64_t capacity = 16u << 20);
  ~PalmDouble();
  PalmDouble(const PalmDouble&) = delete;
  PalmDouble& operator=(const PalmDouble&) = delete;

  int port() const { return port_; }
  bool running() const { return process_.pid > 0; }
  // Replaces the double's faults: lines of its control file ("silent",
  // "disconnected", "cut-after N", "unplug-after N", "capacity N", "normal").
  void control(const std::string& lines);
  // The palmtop goes away (the cable pulled), and comes back on the same port.
  void stop();
  void start();
  // What the double printed (with --verbose, every request) up to its stop.
  const std::string& log() const { return log_; }

 private:
  int series_;
  std::vector<std::pair<char, std::string>> drives_;
  std::string workDir_;
  std::uint64_t capacity_;
  int port_ = 0;
  StartedProcess process_;
  std::string log_;
};

// plpfuse mounted at dir on the double at port, with the attribute and entry
// caches off; unmounted (fusermount -u, then lazily) by the destructor.
class PlpfuseMount {
 public:
  PlpfuseMount(int port, const std::string& dir);
  ~PlpfuseMount();
  PlpfuseMount(const PlpfuseMount&) = delete;
  PlpfuseMount& operator=(const PlpfuseMount&) = delete;

  bool mounted() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  void unmount();

 private:
  std::string dir_;
  std::string error_;
  StartedProcess process_;
};

// A palmtop double with plpfuse mounted on it: drive M (Series 3) or drives
// C and D (Series 5), each an empty directory with \merpsion made.
struct PlpfusePalmtop {
  explicit PlpfusePalmtop(int series, std::uint64_t capacity = 16u << 20);
  ~PlpfusePalmtop();

  // The double's directory for a drive, and the drive as plpfuse shows it.
  std::string served(char drive) const { return dir.file(std::string("drive-") + drive); }
  std::string mounted(char drive) const { return dir.file("mnt/") + drive + ":"; }
  // The drive MerPsion uses on this series: M on a Series 3, C on a Series 5.
  char mainDrive() const { return series == 3 ? 'M' : 'C'; }

  int series;
  TempDir dir;
  PalmDouble palm;
  PlpfuseMount mount;
};

}  // namespace merpsion::testing
