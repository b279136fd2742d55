// SPDX-License-Identifier: GPL-3.0-or-later
// The export on a large Access store beside its floor. Makes (or takes) a
// store of 100,000 messages in 100 groups plus Mail (20% unread) in the SQLite
// form, copies it into a real JET 4 file with sqlite-to-jet, then runs
//   merpsion-cli get-messages --all-groups
// on the Access file as a child process and reports its time and peak memory
// beside the floor: mdbtools' own mdb-export writing every message table of
// the same file to /dev/null. The same export on the SQLite form is shown too.
//
//   jet_export_bench SQLITE_TO_JET [SQLITE_STORE]
// SQLITE_TO_JET is the path of the sqlite-to-jet tool (it needs Java). Without
// SQLITE_STORE (a merrow.mdb in the SQLite form, such as the one the export
// benchmark leaves with MERPSION_BENCH_KEEP=1), the store maker writes one of
// that shape. Not run by the tests.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/store.h"
#include "storemaker/store_maker.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs a program in dir with its output sent to /dev/null.
Run runChild(const std::vector<std::string>& argv, const std::string& dir) {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Run best(int times, const std::vector<std::string>& argv, const std::string& dir) {
  Run b;
  for (int i = 0; i < times; ++i) {
    const Run r = runChild(argv, dir);
    if (r.status != 0) return r;
    if (i == 0 || r.seconds < b.seconds) b = r;
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jet_export_bench SQLITE_TO_JET [SQLITE_STORE]\n");
    return 2;
  }
  const std::string tool = argv[1];
  const std::string cli = (fs::absolute(argv[0]).parent_path() / "merpsion-cli").string();
  const fs::path root =
      fs::temp_directory_path() / ("merpsion-jet-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  const std::string sqliteDir = (root / "sqlite").string();
  const std::string accessDir = (root / "access").string();
  fs::create_directories(sqliteDir);
  fs::create_directories(accessDir);
  if (argc > 2) {
    fs::copy_file(argv[2], sqliteDir + "/merrow.mdb");
  } else {
    merpsion::storemaker::DemoOptions o;
    o.seed = 1;
    o.groups = 100;
    o.messages = 100000;
    o.unreadShare = 0.2;
    o.longMessages = false;
    merpsion::storemaker::writeDemoStore(sqliteDir, o);
  }
  std::printf("converting the store with sqlite-to-jet...\n");
  if (runChild({tool, sqliteDir + "/merrow.mdb", accessDir + "/merrow.mdb"}, root.string())
          .status != 0) {
    std::fprintf(stderr, "sqlite-to-jet failed (it needs Java: see its README)\n");
    return 1;
  }
  std::vector<std::string> tables;
  std::size_t messages = 0;
  {
    const auto opened = merpsion::store::Database::open(accessDir + "/merrow.mdb");
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.reason().c_str());
      return 1;
    }
    const merpsion::store::Database& db = **opened;
    const auto names = db.tables();
    if (!names) {
      std::fprintf(stderr, "%s\n", names.reason().c_str());
      return 1;
    }
    for (const auto& t : *names) {
      const auto read = db.hasField(t, "Read");
      if (!read) {
        std::fprintf(stderr, "%s\n", read.reason().c_str());
        return 1;
      }
      if (*read == merpsion::store::FieldPresence::Present) {
        tables.push_back(t);
        const auto counted = db.countRecords(t);
        if (!counted) {
          std::fprintf(stderr, "%s\n", counted.reason().c_str());
          return 1;
        }
        messages += counted->records;
      }
    }
  }
  std::printf("store: %zu messages in %zu message tables, %.1f MB as an Access file\n", messages,
              tables.size(),
              static_cast<double>(fs::file_size(accessDir + "/merrow.mdb")) / 1048576.0);

  // The floor: mdb-export reading every message table, in one run of this program.
  double floorSeconds = 0;
  long floorPeak = 0;
  for (int round = 0; round < 3; ++round) {
    double sum = 0;
    for (const auto& t : tables) {
      const Run r = runChild({"mdb-export", accessDir + "/merrow.mdb", t}, root.string());
      if (r.status != 0) {
        std::fprintf(stderr, "mdb-export failed on %s\n", t.c_str());
        return 1;
      }
      sum += r.seconds;
      floorPeak = std::max(floorPeak, r.peakKb);
    }
    if (round == 0 || sum < floorSeconds) floorSeconds = sum;
  }

  const auto exportOn = [&](const std::string& store, const std::string& name) {
    const std::string program = (root / ("prog-" + name)).string();
    fs::create_directories(program);
    runChild({cli, "setup", "--merrowdir", store}, program);
    return best(3, {cli, "get-messages", "--all-groups"}, program);
  };
  const Run access = exportOn(accessDir, "access");
  const Run sqlite = exportOn(sqliteDir, "sqlite");
  if (access.status != 0 || sqlite.status != 0) {
    std::fprintf(stderr, "get-messages failed\n");
    return 1;
  }
  std::printf("floor: mdb-export of every message table  %7.3f s  peak %6.1f MB\n", floorSeconds,
              static_cast<double>(floorPeak) / 1024.0);
  std::printf("get-messages --all-groups, Access file    %7.3f s  peak %6.1f MB  %.2fx the floor\n",
              access.seconds, static_cast<double>(access.peakKb) / 1024.0,
              access.seconds / floorSeconds);
  std::printf("get-messages --all-groups, SQLite form    %7.3f s  peak %6.1f MB\n", sqlite.seconds,
              static_cast<double>(sqlite.peakKb) / 1024.0);
  if (!std::getenv("MERPSION_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
