// SPDX-License-Identifier: GPL-3.0-or-later
// The two writes on a large Access store beside the same writes on its SQLite
// form. Makes (or takes) a store of 100,000 messages in 100 groups plus Mail
// (20% unread) in the SQLite form and copies it into a real JET 4 file with
// sqlite-to-jet. On each form, in a program directory of its own with the
// rcom stand-in: every group exported and sent, every message marked read on
// the palmtop side and 3,000 replies written there and fetched. Then, each
// round alternating between the forms, on a fresh copy of the store:
//   merpsion-cli load-replies     (3,000 Outgoing records)
//   merpsion-cli reconcile --yes  (every listed message read)
// The floor of each is the same operation on the SQLite form; wanted: the
// Access store at most 2x that, its copy and check included, with a peak
// below 64 MB.
//
//   jet_write_bench SQLITE_TO_JET [--store SQLITE_STORE] [--replies N] [--rounds R]
//                   [--dir DIR] [--keep]
// SQLITE_TO_JET is the path of the sqlite-to-jet tool (it needs Java). Not run
// by the tests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace merpsion::bench;

struct Form {
  std::string name;
  fs::path store, pristine, rcom, palmtop, program, replies;
  Samples load, reconcile;
  long loadPeak = 0, reconcilePeak = 0;
};

void prepare(Form& f, const fs::path& root, const std::string& replies) {
  const fs::path r = root / f.name;
  f.rcom = r / "rcom";
  f.palmtop = r / "palmtop";
  f.program = r / "program";
  f.replies = r / "replies";
  for (const auto& d : {f.rcom, f.palmtop / "m" / "merpsion", f.program, f.replies})
    emptyDirectory(d);
  fs::create_symlink(program("rcom"), f.rcom / "rcom");
  writeText(f.rcom / "rcom.ini", "subst = m: REM::M:\r\npsion M = ../palmtop/m\r\n");
  const std::string cli = program("merpsion-cli").string();
  runChecked({cli, "setup", "--merrowdir", f.store.parent_path().string() + "/", "--rcomdir",
              f.rcom.string(), "--model", "3a", "--drive", "1"},
             f.program);
  runChecked({cli, "get-messages", "--all-groups"}, f.program);
  runChecked({cli, "send", "--yes"}, f.program);
  const std::string palm = (f.palmtop / "m" / "merpsion").string();
  runChecked({program("merpsion-palmsim").string(), "mark", palm, "--all"}, f.program);
  runChecked(
      {program("merpsion-palmsim").string(), "reply", palm, "--count", replies, "--seed", "3"},
      f.program);
  runChecked({cli, "fetch-replies", "--yes"}, f.program);
  for (const auto& name : fileNames(f.program / "frompsi"))
    fs::copy_file(f.program / "frompsi" / name, f.replies / name);
  fs::copy_file(f.store, f.pristine, fs::copy_options::overwrite_existing);
}

void round(Form& f) {
  const std::string cli = program("merpsion-cli").string();
  const auto fresh = [&] {
    fs::remove(f.store.parent_path() / "merrow.bak");
    copyFile(f.pristine, f.store.string() + ".fresh");
    fs::rename(f.store.string() + ".fresh", f.store);
  };
  fresh();
  for (const auto& name : fileNames(f.replies))
    fs::copy_file(f.replies / name, f.program / "frompsi" / name,
                  fs::copy_options::overwrite_existing);
  flushDisks();
  const Run load = runChecked({cli, "load-replies"}, f.program);
  if (!fileNames(f.program / "frompsi").empty())
    throw std::runtime_error("load-replies left replies in frompsi on the " + f.name + " store");
  f.load.add(load.seconds);
  f.loadPeak = std::max(f.loadPeak, load.peakKb);
  fresh();
  flushDisks();
  const Run reconcile = runChecked({cli, "reconcile", "--yes"}, f.program);
  f.reconcile.add(reconcile.seconds);
  f.reconcilePeak = std::max(f.reconcilePeak, reconcile.peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool, given, dir, replies = "3000";
  int rounds = 3;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--store" && i + 1 < argc) {
      given = argv[++i];
    } else if (a == "--replies" && i + 1 < argc) {
      replies = argv[++i];
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else if (tool.empty() && a[0] != '-') {
      tool = a;
    } else {
      tool.clear();
      break;
    }
  }
  if (tool.empty() || rounds < 1) {
    std::fprintf(stderr,
                 "usage: jet_write_bench SQLITE_TO_JET [--store SQLITE_STORE] [--replies N] "
                 "[--rounds R] [--dir DIR] [--keep]\n");
    return 2;
  }
  try {
    // The tool runs in the workspace: a path relative to here must still lead to it.
    tool = fs::absolute(tool).string();
    Workspace ws(dir, "merpsion-jet-write-bench", keep);
    const fs::path root = ws.root();
    Form sqlite, access;
    sqlite.name = "sqlite";
    access.name = "access";
    sqlite.store = root / "sqlite-store" / "merrow.mdb";
    access.store = root / "access-store" / "merrow.mdb";
    sqlite.pristine = root / "sqlite-pristine.mdb";
    access.pristine = root / "access-pristine.mdb";
    emptyDirectory(sqlite.store.parent_path());
    emptyDirectory(access.store.parent_path());
    if (!given.empty()) {
      fs::copy_file(given, sqlite.store);
    } else {
      runChecked(
          {program("merpsion-storemaker").string(), sqlite.store.parent_path().string(), "--seed",
           "1", "--groups", "100", "--messages", "100000", "--unread", "0.2", "--no-long"},
          root);
    }
    std::printf("converting the store with sqlite-to-jet...\n");
    std::fflush(stdout);
    runChecked({tool, sqlite.store.string(), access.store.string()}, root);
    std::printf("store: %.1f MB as an Access file, %.1f MB in the SQLite form; %s replies\n",
                static_cast<double>(fs::file_size(access.store)) / 1048576.0,
                static_cast<double>(fs::file_size(sqlite.store)) / 1048576.0, replies.c_str());
    prepare(sqlite, root, replies);
    prepare(access, root, replies);
    for (int r = 0; r < rounds; ++r) {
      round(access);
      round(sqlite);
    }
    const auto line = [](const char* what, const Form& f, const Samples& s, long peak,
                         const Samples& floor) {
      std::printf("%-32s %-7s %s  peak %6.1f MB  %.2fx the floor\n", what, f.name.c_str(),
                  s.secondsText().c_str(), static_cast<double>(peak) / 1024.0,
                  s.best() / floor.best());
    };
    std::printf("floor: the same operation on the SQLite form of the same store\n");
    line("load-replies", sqlite, sqlite.load, sqlite.loadPeak, sqlite.load);
    line("load-replies", access, access.load, access.loadPeak, sqlite.load);
    line("reconcile --yes (every mark read)", sqlite, sqlite.reconcile, sqlite.reconcilePeak,
         sqlite.reconcile);
    line("reconcile --yes (every mark read)", access, access.reconcile, access.reconcilePeak,
         sqlite.reconcile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jet_write_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
